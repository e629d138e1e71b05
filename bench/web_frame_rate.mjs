// The page's frame rate in one engine's browser, as the page's tests run it (tests/web's
// common.mjs: Chromium headless, Firefox ESR and WebKitGTK's MiniBrowser on Xvfb), against the
// upload ceiling's page of the same size (the program's shell, draw and upload, without the
// fill), read from their own title reports, alternating A B A B; with the browser's frame
// limit off where it has a switch for it (Chromium's flags, Firefox's layout.frame_rate), so
// that the rate is what the page can draw, not the display's. WebKitGTK has none: its rate is
// the display's.
// usage: node web_frame_rate.mjs ENGINE PAGE CEILING_PAGE [RUNS [REPORTS]]
import { pathToFileURL } from "node:url";
import { openBrowser, poll, scratch } from "./common.mjs";

const [engine, page, ceiling, runsText, reportsText] = process.argv.slice(2);
if (!["chromium", "firefox", "webkit"].includes(engine) || !page || !ceiling) {
  console.error("usage: node web_frame_rate.mjs chromium|firefox|webkit PAGE CEILING_PAGE " +
    "[RUNS [REPORTS]]");
  process.exit(2);
}
const runs = Number(runsText || 3);
const reports = Number(reportsText || 4);
const work = scratch();
const browser = await openBrowser(engine, work, {
  chromium: ["--disable-gpu-vsync", "--disable-frame-rate-limit"],
  firefox: { "layout.frame_rate": 0 },
});

// One run: the first report covers the start and is dropped; the rest are averaged.
async function measure(path) {
  if (browser.tab) {
    await browser.tab.setViewport({ width: 1024, height: 768, deviceScaleFactor: 1 });
  }
  await browser.open(pathToFileURL(path).href);
  await poll(() => browser.evaluate(() => !document.getElementById("start").disabled),
    (ready) => ready, 30000);
  // Each report the page writes, though it reads as the last one did.
  await browser.evaluate(() => {
    window.tessavinTitles = [];
    new MutationObserver(() => window.tessavinTitles.push(document.title))
      .observe(document.querySelector("title"), { childList: true, characterData: true,
        subtree: true });
  });
  await browser.press("Enter");
  const reported = () => browser.evaluate(() => window.tessavinTitles.filter((title) =>
    / FPS$/.test(title)));
  const titles = await poll(reported, (rates) => rates.length >= reports, 20000 * reports);
  if (titles.length < reports) {
    throw new Error(`${titles.length} of ${reports} frame-rate reports came from ${path}`);
  }
  const rates = titles.slice(0, reports).map(parseFloat);
  await browser.press("Escape");
  const kept = rates.slice(1);
  return kept.reduce((sum, rate) => sum + rate, 0) / kept.length;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const program = [];
const upload = [];
try {
  console.log(`the page in ${await browser.version()}`);
  console.log("run  page FPS  upload-ceiling FPS");
  for (let run = 1; run <= runs; run += 1) {
    program.push(await measure(page));
    upload.push(await measure(ceiling));
    console.log(`${run}    ${program.at(-1).toFixed(1)}    ${upload.at(-1).toFixed(1)}`);
  }
} finally {
  await browser.close();
}
console.log(`median frame rate in ${engine}: page ${median(program).toFixed(1)}, ` +
  `upload ceiling ${median(upload).toFixed(1)} ` +
  `(ratio ${(median(program) / median(upload)).toFixed(3)})`);
