// The page in every hand, in Chromium, each kind of input dispatched through the DevTools
// protocol as the browser takes it from its devices: the keyboard (Enter, Escape, Tab), a
// phone's touch screen with no element full screen, as a phone's browser has none (a tap on
// the button starts it; a brush, a tap or a double tap does not end it; a finger held still
// does, as the page says), and a television's remote (the button holds the focus, so OK, which
// is Enter, presses it; Back leaves full screen, which ends the static).
// usage: node hands_test.mjs PAGE PICTURE_PROBE
import { pathToFileURL } from "node:url";
import {
  hideFullScreen, openBrowser, pageTest, poll, running, saidLine, sleep,
} from "./common.mjs";

const { page, checks, check, expectStatic, work } = pageTest("hands test", "hands_test.mjs");

// A tab of its own for each hand, as each is a user of its own.
async function withTab(setUp, body) {
  const browser = await openBrowser("chromium", work);
  try {
    await setUp(browser.tab);
    await browser.open(pathToFileURL(page).href);
    await poll(() => browser.evaluate(() => !document.getElementById("start").disabled),
      (ready) => ready, 30000);
    await body(browser);
    check(browser.thrown.length === 0, `the page threw: ${browser.thrown.join("; ")}`);
  } finally {
    await browser.close();
  }
}

const focused = (browser) => browser.evaluate(() => document.activeElement?.id ?? "");
async function expectEnded(browser, when) {
  const said = await poll(() => saidLine(browser), (text) => text !== "", 5000);
  check(said === "The static has ended." && !(await running(browser)),
    `the static did not end ${when}: "${said}"`);
  const button = await poll(() => focused(browser), (id) => id === "start", 10000);
  check(button === "start", `"Start again" does not hold the focus ${when}: ${button}`);
}

// The keyboard: Tab keeps the focus on the button, which Enter presses, before and after a run.
await withTab(async (tab) => tab.setViewport({ width: 640, height: 480 }), async (browser) => {
  // The focus may leave for an instant; it comes back.
  await browser.press("Tab");
  check(await poll(() => focused(browser), (id) => id === "start", 2000) === "start",
    "Tab took the focus off the start button");
  await browser.press("Enter");
  await expectStatic(browser, "after Enter");
  await browser.press("Escape");
  await expectEnded(browser, "after Escape");
  await browser.press("Tab");
  check(await poll(() => focused(browser), (id) => id === "start", 2000) === "start",
    "Tab after the end took the focus off \"Start again\"");
  await browser.press("Enter");
  await expectStatic(browser, "after Enter on \"Start again\"");
  await browser.press("Escape");
  await expectEnded(browser, "after the second Escape");
});

// A phone: touch alone, and no element full screen.
await withTab(async (tab) => {
  await tab.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true,
    hasTouch: true });
  await tab.evaluateOnNewDocument(hideFullScreen);
}, async (browser) => {
  const ways = await browser.evaluate(() => document.getElementById("ways").textContent);
  check(/hold a finger still on the static for a second/.test(ways.replace(/\s+/g, " ")),
    `the page does not say how a touch ends the static: ${ways}`);
  const buttonAt = () => browser.evaluate(() => {
    const box = document.getElementById("start").getBoundingClientRect();
    return [box.x + box.width / 2, box.y + box.height / 2];
  });
  const touch = browser.tab.touchscreen;
  let button = await buttonAt();
  await touch.tap(button[0], button[1]);
  await expectStatic(browser, "after a tap on the button");
  // What a propped-up phone meets: a brush, a tap, a double tap.
  const brush = await touch.touchStart(200, 400);
  await brush.move(260, 420);
  await brush.end();
  await touch.tap(200, 400);
  await sleep(80);
  await touch.tap(200, 400);
  await sleep(1500);
  check(await running(browser), "a brush, a tap or a double tap ended the static");
  await expectStatic(browser, "after a brush, a tap and a double tap");
  // A finger held still ends it.
  const held = await touch.touchStart(200, 400);
  await sleep(1500);
  await held.end();
  await expectEnded(browser, "after a finger held on it");
  button = await buttonAt();
  await touch.tap(button[0], button[1]);
  await expectStatic(browser, "after a tap on \"Start again\"");
});

// A television's remote: the focus stays on the button wherever it goes, OK presses it, and
// Back, which leaves full screen, ends the static.
await withTab(async (tab) => tab.setViewport({ width: 640, height: 480 }), async (browser) => {
  await browser.evaluate(() => document.activeElement.blur());
  check(await poll(() => focused(browser), (id) => id === "start", 2000) === "start",
    "the start button let the focus go");
  await browser.press("Enter");
  await expectStatic(browser, "after OK");
  check(await browser.evaluate(() => document.fullscreenElement?.id) === "canvas",
    "the static is not full screen");
  await browser.evaluate(() => document.exitFullscreen());
  await expectEnded(browser, "after Back left full screen");
  await browser.press("Enter");
  await expectStatic(browser, "after OK on \"Start again\"");
});

checks.finish();
