// What the page does when the browser lets it down, in Chromium: every failure said in one line,
// nothing thrown, and nothing left half-running. A browser with no WebGL (--disable-3d-apis, as
// privacy settings, old television browsers and blocklisted GPUs give it): the page stays on its
// warning and says so, and the keys and the button still work. WebAssembly that fails to load:
// one line, and the button is not left disabled. A WebGL context the browser takes away: the
// static ends with a line saying why, stays ended once the context is back, and starts again. A
// tab sent to the background: no frame rate is shown for the time it was hidden, and the screen
// wake lock the browser let go with it is asked for again once it shows.
// usage: node failures_test.mjs PAGE PICTURE_PROBE
import { pathToFileURL } from "node:url";
import { openBrowser, pageTest, poll, running, saidLine, sleep } from "./common.mjs";

const { page, checks, check, expectStatic, work } =
  pageTest("failures test", "failures_test.mjs");

async function withTab(chromium, setUp, body) {
  const browser = await openBrowser("chromium", work, { chromium });
  try {
    await browser.tab.setViewport({ width: 640, height: 480 });
    await setUp(browser.tab);
    await browser.open(pathToFileURL(page).href);
    await body(browser);
    check(browser.thrown.length === 0, `the page threw: ${browser.thrown.join("; ")}`);
  } finally {
    await browser.close();
  }
}

const ready = (browser) => poll(() => browser.evaluate(() =>
  !document.getElementById("start").disabled), (enabled) => enabled, 30000);
// The page, stopped, says `line` and offers its button, ready and focused.
async function expectStoppedSaying(browser, line, when) {
  const said = await poll(() => saidLine(browser), (text) => text !== "", 10000);
  check(line.test(said), `the page does not say why ${when}: "${said}"`);
  check(!(await running(browser)), `the static still runs ${when}`);
  check(await ready(browser), `the button is left disabled ${when}`);
  check(await poll(() => browser.evaluate(() => document.activeElement?.id), (id) => id === "start",
    5000) === "start", `the button does not hold the focus ${when}`);
}

// No WebGL.
await withTab(["--disable-3d-apis"], async () => {}, async (browser) => {
  check(await ready(browser), "the page did not get ready without WebGL");
  for (const attempt of ["the first", "a second"]) {
    await browser.press("Enter");
    await expectStoppedSaying(browser, /^This browser gives the page no WebGL, which the static needs\.$/,
      `after ${attempt} start without WebGL`);
    check(await browser.evaluate(() => !document.getElementById("warning").hidden &&
      document.getElementById("warning").offsetParent !== null),
    `the warning is not shown after ${attempt} start without WebGL`);
    await browser.press("Escape");
  }
});

// WebAssembly that does not load.
await withTab([], async (tab) => tab.evaluateOnNewDocument(() => {
  WebAssembly.instantiate = () => Promise.reject(new Error("refused for the test"));
  WebAssembly.instantiateStreaming = WebAssembly.instantiate;
}), async (browser) => {
  await expectStoppedSaying(browser, /^This browser could not load the static: .*refused for the test/,
    "where the WebAssembly does not load");
});

// A WebGL context lost, and then given back.
await withTab([], async () => {}, async (browser) => {
  await ready(browser);
  await browser.press("Enter");
  await expectStatic(browser, "before the context is lost");
  check(await browser.evaluate(() => {
    const lose = document.getElementById("canvas").getContext("webgl")
      ?.getExtension("WEBGL_lose_context");
    if (!lose) return false;
    window.tessavinLoseContext = lose;
    lose.loseContext();
    return true;
  }), "the browser offers no WEBGL_lose_context");
  await expectStoppedSaying(browser, /^The browser took the page's WebGL away/,
    "once the context is lost");
  await browser.evaluate(() => window.tessavinLoseContext.restoreContext());
  await sleep(1000);
  check(!(await running(browser)), "the static came back half-way once the context was restored");
  await browser.press("Enter");
  await expectStatic(browser, "started again after the lost context");
});

// A hidden tab: the rate, and the wake lock.
await withTab([], async (tab) => tab.evaluateOnNewDocument(() => {
  // Each title the page writes, with whether the tab was hidden then.
  window.tessavinTitles = [];
  document.addEventListener("DOMContentLoaded", () => {
    new MutationObserver(() => window.tessavinTitles.push([document.title, document.hidden]))
      .observe(document.querySelector("title"), { childList: true, characterData: true,
        subtree: true });
  });
  window.tessavinWakeLocks = [];
  const request = WakeLock.prototype.request;
  WakeLock.prototype.request = function (...asked) {
    return request.apply(this, asked).then((lock) => {
      window.tessavinWakeLocks.push(lock);
      return lock;
    });
  };
}), async (browser) => {
  await ready(browser);
  await browser.press("Enter");
  await expectStatic(browser, "before the tab is hidden");
  const locks = () => browser.evaluate(() => window.tessavinWakeLocks.map((lock) => lock.released));
  check((await poll(locks, (held) => held.length === 1, 5000)).length === 1,
    "the page holds no wake lock before the tab is hidden");
  const rated = await poll(() => browser.title(), (title) => / FPS$/.test(title), 10000);
  check(/ FPS$/.test(rated), `no frame rate before the tab is hidden: ${rated}`);
  const other = await browser.browser.newPage();
  await other.bringToFront();
  check(await poll(() => browser.evaluate(() => document.visibilityState), (state) =>
    state === "hidden", 5000) === "hidden", "the tab did not go to the background");
  const written = () => browser.evaluate(() => window.tessavinTitles.length);
  const before = await written();
  // Longer than a report.
  await sleep(4500);
  await browser.tab.bringToFront();
  const back = await poll(locks, (held) => held.length === 2 && held[0] && !held[1], 5000);
  check(back.length === 2 && back[0] === true && back[1] === false,
    `the wake lock was not asked for again once the tab showed: ${JSON.stringify(back)}`);
  await poll(written, (count) => count > before, 10000);
  const titles = await browser.evaluate(() => window.tessavinTitles);
  const whileHidden = titles.slice(before).filter(([, hidden]) => hidden);
  check(whileHidden.length === 0, "the tab's title took a rate while it was hidden: " +
    whileHidden.map(([title]) => title).join(", "));
  const shownAgain = titles.slice(before).filter(([title, hidden]) => !hidden && / FPS$/.test(title));
  check(shownAgain.length > 0 && parseFloat(shownAgain[0][0]) > 0,
    `no frame rate came once the tab showed again: ${JSON.stringify(titles.slice(before))}`);
  await other.close();
});

checks.finish();
