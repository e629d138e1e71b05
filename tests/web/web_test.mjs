// The page in a real browser (Debian's Chromium, headless, through the DevTools protocol), opened
// from a file as a user opens it: the warning and no static before the gesture; after Enter, the
// static in device pixels, every pixel the nearest texel of one refresh (read by the harness's
// own texel reader, picture_probe) and a later read a later refresh; the frame rate in the tab's
// title; Escape ends it and the page says so. With TESSAVIN_BROWSER=firefox, Debian's Firefox
// ESR through WebDriver BiDi instead: where its headless mode gives no WebGL, the test says so in
// one line and is skipped (status 77).
// With a second ratio, the page is moved to it while the static runs (a zoom, another monitor),
// and must be as sharp there. With TESSAVIN_SERVED=1 the page is served over HTTP on the
// loopback, as from a web server, in place of opened from its file. The screen's wake lock is
// held while the static runs and released on its end; with TESSAVIN_NO_WAKE_LOCK=1 the browser
// has no Screen Wake Lock API, as some have none, and everything else must be as it is.
// usage: node web_test.mjs PAGE PICTURE_PROBE PIXEL_RATIO [SECOND_RATIO]
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

const [page, probe, ratioText, secondText] = process.argv.slice(2);
const ratio = Number(ratioText);
const second = secondText === undefined ? undefined : Number(secondText);
if (!page || !probe || !(ratio > 0)) {
  console.error("usage: node web_test.mjs PAGE PICTURE_PROBE PIXEL_RATIO");
  process.exit(2);
}
const WIDTH = 640;
const HEIGHT = 480;
const failures = [];
let passed = 0;
function check(ok, what) {
  if (ok) {
    passed += 1;
  } else {
    failures.push(what);
    console.error(`web test (pixel ratio ${ratio}): ${what}`);
  }
}

const work = mkdtempSync(join(tmpdir(), "tessavin-web-"));
// The refresh a screenshot shows, or why it shows none.
function refreshShown(shot) {
  try {
    const said = execFileSync(probe, [shot], { encoding: "utf8" }).trim();
    return { refresh: Number(said.replace(/^refresh /, "")) };
  } catch (error) {
    return { why: String(error.stdout || error.message).trim() };
  }
}
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
// Reads until `read` gives a value that `wanted` accepts, or `ms` have passed; the last read.
async function poll(read, wanted, ms) {
  const end = Date.now() + ms;
  let last = await read();
  while (!wanted(last) && Date.now() < end) {
    await sleep(100);
    last = await read();
  }
  return last;
}

// The page alone, on a port of the loopback's that the system picks.
let server;
let address = pathToFileURL(page).href;
if (process.env.TESSAVIN_SERVED === "1") {
  const body = readFileSync(page);
  server = createServer((request, response) => {
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    response.end(body);
  });
  await new Promise((listening) => server.listen(0, "127.0.0.1", listening));
  address = `http://127.0.0.1:${server.address().port}/tessavin.html`;
}
const firefox = process.env.TESSAVIN_BROWSER === "firefox";
let browser;
if (firefox) {
  browser = await puppeteer.launch({
    browser: "firefox",
    executablePath: process.env.FIREFOX || "/usr/bin/firefox-esr",
    headless: true,
    userDataDir: join(work, "profile"),
  });
} else {
  // Chromium runs sandboxed, but for root, whom its sandbox refuses.
  const args = ["--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--no-first-run", "--use-gl=swiftshader", "--enable-unsafe-swiftshader"];
  if (process.getuid?.() === 0) {
    args.push("--no-sandbox");
  }
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    userDataDir: join(work, "profile"),
    args,
  });
}
try {
  const tab = await browser.newPage();
  tab.on("pageerror", (error) => check(false, `the page threw: ${error.message}`));
  await tab.setViewport({ width: WIDTH, height: HEIGHT, deviceScaleFactor: ratio });
  // Each wake lock the browser gives the page, kept to read whether it is still held.
  const noWakeLock = process.env.TESSAVIN_NO_WAKE_LOCK === "1";
  await tab.evaluateOnNewDocument((none) => {
    window.tessavinWakeLocks = [];
    if (none) {
      delete Navigator.prototype.wakeLock;
    } else if (window.WakeLock) {
      const request = WakeLock.prototype.request;
      WakeLock.prototype.request = function (...options) {
        return request.apply(this, options).then((lock) => {
          window.tessavinWakeLocks.push(lock);
          return lock;
        });
      };
    }
  }, noWakeLock);
  const wakeLocks = () => tab.evaluate(() => window.tessavinWakeLocks.map((lock) => lock.released));
  await tab.goto(address);
  const webgl = await tab.evaluate(() => !!document.createElement("canvas").getContext("webgl"));
  if (!webgl && firefox) {
    console.log(`web test: ${await browser.version()} gives no WebGL in its headless mode here, ` +
      "so the page is not checked in it");
    await browser.close();
    server?.close();
    rmSync(work, { recursive: true, force: true });
    process.exit(77);
  }
  check(webgl, "the browser gives the page no WebGL");
  await tab.waitForFunction(() => !document.getElementById("start").disabled, { timeout: 30000 });
  let n = 0;
  const shot = async () => {
    const path = join(work, `shot-${(n += 1)}.png`);
    await tab.screenshot({ path });
    return path;
  };

  // Before the gesture: the warning, and nothing that flashes.
  const warning = await tab.$eval("#warning", (element) => element.textContent);
  check(warning.includes("Warning: the picture flashes."), `no warning before the start: ${warning}`);
  check(refreshShown(await shot()).why !== undefined, "the static showed before the gesture");
  check((await tab.title()) === "Tessavin", `the title before the start is ${await tab.title()}`);
  check((await wakeLocks()).length === 0, "the page asked for a wake lock before the start");

  await tab.keyboard.press("Enter");
  // The canvas in device pixels.
  const size = await tab.$eval("#canvas", (canvas) => [canvas.width, canvas.height]);
  const wanted = [Math.round(WIDTH * ratio), Math.round(HEIGHT * ratio)];
  check(size[0] === wanted[0] && size[1] === wanted[1],
    `the canvas is ${size.join(" x ")} pixels, not ${wanted.join(" x ")}`);
  // Every pixel of a screenshot in device pixels is the nearest texel of one refresh, and a
  // later one shows a later refresh.
  const expectMovingStatic = async (at) => {
    const first = await poll(async () => refreshShown(await shot()), (read) => read.refresh >= 0,
      20000);
    check(first.refresh >= 0, `no refresh's picture showed at pixel ratio ${at}: ${first.why}`);
    if (first.refresh >= 0) {
      const later = await poll(async () => refreshShown(await shot()),
        (read) => read.refresh > first.refresh, 20000);
      check(later.refresh > first.refresh, `the picture did not move on from refresh ` +
        `${first.refresh} at pixel ratio ${at}: ${later.why ?? later.refresh}`);
    }
  };
  await expectMovingStatic(ratio);
  if (second !== undefined) {
    await tab.setViewport({ width: WIDTH, height: HEIGHT, deviceScaleFactor: second });
    const resized = [Math.round(WIDTH * second), Math.round(HEIGHT * second)];
    const now = await poll(() => tab.$eval("#canvas", (canvas) => [canvas.width, canvas.height]),
      (read) => read[0] === resized[0] && read[1] === resized[1], 5000);
    check(now[0] === resized[0] && now[1] === resized[1], `moved to pixel ratio ${second}, ` +
      `the canvas is ${now.join(" x ")} pixels, not ${resized.join(" x ")}`);
    await expectMovingStatic(second);
  }
  // The rate, as the program writes it, within a report or two.
  const title = await poll(() => tab.title(), (text) => /^\d+\.\d FPS$/.test(text), 10000);
  check(/^\d+\.\d FPS$/.test(title), `the title never gave the frame rate: ${title}`);
  check(await tab.$eval("#canvas", (canvas) => getComputedStyle(canvas).cursor === "none"),
    "the pointer shows over the static");
  // The screen kept on: one wake lock, held.
  if (noWakeLock) {
    check(await tab.evaluate(() => navigator.wakeLock === undefined),
      "the browser still has a Screen Wake Lock API");
  } else {
    const held = await poll(wakeLocks, (locks) => locks.length > 0, 5000);
    check(held.length === 1 && held[0] === false,
      `the page does not hold one wake lock while the static runs: ${JSON.stringify(held)}`);
  }

  // Escape ends it: the static goes, the page says so and offers to start again.
  await tab.keyboard.press("Escape");
  const ended = await poll(() => tab.$eval("#ended", (element) => !element.hidden),
    (shown) => shown, 5000);
  check(ended, "Escape did not end the static");
  check(refreshShown(await shot()).why !== undefined, "the static still shows after Escape");
  check((await tab.title()) === "Tessavin", `the title after the end is ${await tab.title()}`);
  const again = await tab.$eval("#start", (button) => button.textContent);
  check(again === "Start again", `the page offers ${again}, not to start again`);
  if (!noWakeLock) {
    const after = await poll(wakeLocks, (locks) => locks.every((released) => released), 5000);
    check(after.length === 1 && after[0] === true,
      `the wake lock was not released on the end: ${JSON.stringify(after)}`);
  }
} finally {
  await browser.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
}
console.log(`web test (pixel ratio ${ratio}): ${passed} passed, ${failures.length} failed`);
process.exit(failures.length === 0 ? 0 : 1);
