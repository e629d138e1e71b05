// The page in a real browser of one engine, as its users run it (common.mjs's openBrowser),
// opened from a file as a user opens it: the warning and no static before the gesture; after
// Enter, the canvas in device pixels, every pixel the nearest texel of one refresh (read by the
// harness's own texel reader, picture_probe) and a later read a later refresh; the frame rate
// in the tab's title; Escape ends it and the page says so, with the focus on "Start again",
// and Enter starts it again. A browser that is installed but gives the page no WebGL fails.
// Chromium's ratio is emulated, as its developer tools emulate a device, or with
// --screen-ratio its screen's own (--force-device-scale-factor), where the canvas takes its
// size from the browser's device-pixel box (Chromium's observer does not see an emulated
// ratio); with --then, the page is moved to another ratio while the static runs (a zoom,
// another monitor), and must be as sharp there. --size sets Chromium's and Firefox's viewport in CSS pixels;
// --served serves the page over HTTP on the loopback, as from a web server. The screen's wake
// lock is held while the static runs and released on its end, where the browser has the API;
// with --no-wake-lock the browser has none, as some have none, and everything else must be as
// it is. With --no-fullscreen-api the browser has no element full screen, as a phone's has
// none: the canvas then fills the window (Chromium's full screen of an emulated viewport takes
// the window's own size, a device pixel or so larger at an odd size, which the screenshot crops).
// usage: node web_test.mjs [--engine chromium|firefox|webkit] [--ratio R [--screen-ratio]]
//                          [--then R] [--size WxH] [--served] [--no-wake-lock]
//                          [--no-fullscreen-api] PAGE PICTURE_PROBE
import { pathToFileURL } from "node:url";
import { parseArgs } from "node:util";
import { readFileSync } from "node:fs";
import { Checks, hideFullScreen, openBrowser, poll, refreshShown, scratch, servePage } from
  "./common.mjs";

const { values: options, positionals } = parseArgs({
  options: {
    engine: { type: "string", default: "chromium" },
    ratio: { type: "string", default: "1" },
    then: { type: "string" },
    size: { type: "string", default: "640x480" },
    served: { type: "boolean", default: false },
    "no-wake-lock": { type: "boolean", default: false },
    "no-fullscreen-api": { type: "boolean", default: false },
    "screen-ratio": { type: "boolean", default: false },
  },
  allowPositionals: true,
});
const [page, probe] = positionals;
const ratio = Number(options.ratio);
const [width, height] = options.size.split("x").map(Number);
// Only Chromium is given a screen's ratio here; the others draw at their display's own.
if (!page || !probe || !(ratio > 0) || !(width > 0) || !(height > 0) ||
    (options.engine !== "chromium" && (ratio !== 1 || options.then !== undefined))) {
  console.error("usage: node web_test.mjs [--engine E] [--ratio R] [--then R] [--size WxH] " +
    "[--served] [--no-wake-lock] PAGE PICTURE_PROBE");
  process.exit(2);
}
const engine = options.engine;
const checks = new Checks(`web test (${engine}, ${options.size} at ${ratio})`);
const check = (ok, what) => checks.check(ok, what);
const work = scratch();

// A PNG's size, from its header.
function pngSize(path) {
  const header = readFileSync(path).subarray(16, 24);
  return [header.readUInt32BE(0), header.readUInt32BE(4)];
}

let address = pathToFileURL(page).href;
let server;
if (options.served) {
  ({ address, server } = await servePage(page));
}
const screenRatio = options["screen-ratio"];
const browser = await openBrowser(engine, work, {
  chromium: screenRatio ? [`--force-device-scale-factor=${ratio}`] : [],
});
const noWakeLock = options["no-wake-lock"];
try {
  if (browser.tab) {
    // Chromium's viewport at the ratio emulated, or at its screen's own (0: none emulated).
    await browser.tab.setViewport({ width, height,
      deviceScaleFactor: engine !== "chromium" ? 1 : screenRatio ? 0 : ratio });
    // Each wake lock the browser gives the page, kept to read whether it is still held.
    if (options["no-fullscreen-api"]) {
      await browser.tab.evaluateOnNewDocument(hideFullScreen);
    }
    await browser.tab.evaluateOnNewDocument((none) => {
      window.tessavinWakeLocks = [];
      if (none) {
        delete Navigator.prototype.wakeLock;
      } else if (window.WakeLock) {
        const request = WakeLock.prototype.request;
        WakeLock.prototype.request = function (...asked) {
          return request.apply(this, asked).then((lock) => {
            window.tessavinWakeLocks.push(lock);
            return lock;
          });
        };
      }
    }, noWakeLock);
  }
  await browser.open(address);
  // The wake locks, where this driver can read them and the browser has the API.
  const readsWakeLocks = browser.tab !== undefined && !noWakeLock;
  const wakeLockApi = readsWakeLocks && await browser.evaluate(() => !!window.WakeLock);
  const wakeLocks = () => browser.evaluate(() => window.tessavinWakeLocks.map((lock) => lock.released));
  console.log(`${checks.name}: in ${await browser.version()}`);
  const webgl = await browser.evaluate(() => !!document.createElement("canvas").getContext("webgl"));
  check(webgl, `${await browser.version()} gives the page no WebGL`);
  const ready = await poll(() => browser.evaluate(() => !document.getElementById("start").disabled),
    (enabled) => enabled, 30000);
  check(ready, "the start button never became ready");
  const shown = async () => refreshShown(probe, await browser.screenshot());

  // Before the gesture: the warning, and nothing that flashes.
  const warning = await browser.evaluate(() => document.getElementById("warning").textContent);
  check(warning.includes("Warning: the picture flashes."), `no warning before the start: ${warning}`);
  check((await shown()).why !== undefined, "the static showed before the gesture");
  check((await browser.title()) === "Tessavin", `the title before the start is ${await browser.title()}`);
  if (wakeLockApi) {
    check((await wakeLocks()).length === 0, "the page asked for a wake lock before the start");
  }
  check(await browser.evaluate(() => document.activeElement?.id) === "start",
    "the start button does not hold the focus");

  // Chromium's own device-pixel box of the canvas, where it gives a sane one (within a pixel of
  // the CSS box times the ratio: its observer misses an emulated ratio), with the canvas's size.
  const deviceBox = () => browser.evaluate(() => new Promise((answer) => {
    const canvas = document.getElementById("canvas");
    const observer = new ResizeObserver((entries) => {
      observer.disconnect();
      const entry = entries[entries.length - 1];
      const pixels = entry.devicePixelContentBoxSize?.[0];
      const css = entry.contentRect;
      const sane = pixels && Math.abs(pixels.inlineSize - css.width * devicePixelRatio) <= 1 &&
        Math.abs(pixels.blockSize - css.height * devicePixelRatio) <= 1;
      answer(sane ? [pixels.inlineSize, pixels.blockSize, canvas.width, canvas.height] : null);
    });
    observer.observe(canvas, { box: "device-pixel-content-box" });
  }));
  // Where no refresh shows: a Chromium whose screenshot is smaller than the device-pixel box it
  // gives the canvas that fills its window, the size the page gave the canvas. Seen with 150 at
  // an emulated 641 x 481 at a screen's 1.25: a box of 802 x 602 and a screenshot of 801 x 601,
  // where 156 shows all 802 x 602.
  const screenshotFault = async () => {
    if (engine !== "chromium") return undefined;
    const box = await deviceBox();
    const shot = pngSize(await browser.screenshot());
    if (!box || box[0] !== box[2] || box[1] !== box[3] || (shot[0] >= box[0] && shot[1] >= box[1])) {
      return undefined;
    }
    return `Chromium's screenshots (${await browser.version()} seen), which show ` +
      `${shot.join(" x ")} pixels of a window that it lays out as ${box[0]} x ${box[1]}: ` +
      "its own device-pixel box of the canvas that fills it, and the canvas's size";
  };

  // Every pixel of a screenshot in device pixels is the nearest texel of one refresh, and a
  // later one shows a later refresh; the canvas is as large as that screenshot.
  const expectMovingStatic = async (at) => {
    const first = await poll(shown, (read) => read.refresh >= 0, 20000);
    if (!(first.refresh >= 0)) {
      const fault = await screenshotFault();
      if (fault) {
        checks.knownFault(fault);
        return;
      }
    }
    if (!check(first.refresh >= 0, `no refresh's picture showed ${at}: ${first.why}`)) return;
    const later = await poll(shown, (read) => read.refresh > first.refresh, 20000);
    check(later.refresh > first.refresh, `the picture did not move on from refresh ` +
      `${first.refresh} ${at}: ${later.why ?? later.refresh}`);
    const shot = pngSize(await browser.screenshot());
    const canvas = await browser.evaluate(() => {
      const element = document.getElementById("canvas");
      const box = element.getBoundingClientRect();
      // In device pixels: the viewport's CSS size is fractional at a fractional ratio, and its
      // innerWidth rounded.
      const ratio = devicePixelRatio;
      const view = window.visualViewport ?? { width: innerWidth, height: innerHeight };
      return [element.width, element.height, box.left <= 0 && box.top <= 0 &&
        Math.round(box.right * ratio) >= Math.round(view.width * ratio) &&
        Math.round(box.bottom * ratio) >= Math.round(view.height * ratio)];
    });
    check(canvas[0] === shot[0] && canvas[1] === shot[1], `the canvas is ${canvas[0]} x ` +
      `${canvas[1]} pixels ${at}, where the screen shows it in ${shot.join(" x ")}`);
    check(canvas[2], `the canvas does not cover the whole window ${at}`);
  };
  // A run from the gesture to Escape.
  const runOnce = async (which) => {
    await browser.press("Enter");
    await expectMovingStatic(`at pixel ratio ${ratio} (${which})`);
    if (options.then !== undefined && which === "first") {
      await browser.tab.setViewport({ width, height, deviceScaleFactor: Number(options.then) });
      await expectMovingStatic(`moved to pixel ratio ${options.then}`);
    }
    // The rate, as the program writes it, within a report or two.
    const title = await poll(() => browser.title(), (text) => /^\d+\.\d FPS$/.test(text), 10000);
    check(/^\d+\.\d FPS$/.test(title), `the title never gave the frame rate (${which}): ${title}`);
    check(await browser.evaluate(() =>
      getComputedStyle(document.getElementById("canvas")).cursor === "none"),
    `the pointer shows over the static (${which})`);
    if (wakeLockApi) {
      const held = await poll(wakeLocks, (locks) => locks.some((released) => !released), 5000);
      check(held.filter((released) => !released).length === 1,
        `the page does not hold one wake lock while the static runs (${which}): ` +
        JSON.stringify(held));
    }

    // Escape ends it: the static goes, and the page says so, offering to start again.
    await browser.press("Escape");
    const said = await poll(() => browser.evaluate(() => {
      const line = document.getElementById("said");
      return line.hidden ? "" : line.textContent;
    }), (text) => text !== "", 5000);
    check(said === "The static has ended.", `Escape did not end the static (${which}): "${said}"`);
    check((await shown()).why !== undefined, `the static still shows after Escape (${which})`);
    check((await browser.title()) === "Tessavin",
      `the title after the end is ${await browser.title()} (${which})`);
    const again = await poll(() => browser.evaluate(() => {
      const button = document.getElementById("start");
      return button.disabled ? "" : button.textContent;
    }), (text) => text !== "", 10000);
    check(again === "Start again", `the page offers "${again}", not to start again (${which})`);
    const focused = await poll(() => browser.evaluate(() => document.activeElement?.id),
      (id) => id === "start", 5000);
    check(focused === "start", `"Start again" does not hold the focus (${which}): ${focused}`);
    if (wakeLockApi) {
      const after = await poll(wakeLocks, (locks) => locks.every((released) => released), 5000);
      check(after.every((released) => released),
        `the wake lock was not released on the end (${which}): ${JSON.stringify(after)}`);
    }
  };
  await runOnce("first");
  // Enter on "Start again", as a remote's OK presses it.
  await runOnce("again");
  if (noWakeLock) {
    check(await browser.evaluate(() => navigator.wakeLock === undefined),
      "the browser still has a Screen Wake Lock API");
  }
  check(browser.thrown.length === 0, `the page threw: ${browser.thrown.join("; ")}`);
} finally {
  await browser.close();
  server?.close();
}
checks.finish();
