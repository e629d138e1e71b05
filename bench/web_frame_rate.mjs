// The page's frame rate in Debian's Chromium against the upload ceiling's page of the same size
// (the program's shell, draw and upload, without the fill), read from their own title reports,
// alternating A B A B; with the browser's frame limit off, so that the rate is what the page
// can draw, not the display's.
// usage: node web_frame_rate.mjs PAGE CEILING_PAGE [RUNS [REPORTS]]
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

const [page, ceiling, runsText, reportsText] = process.argv.slice(2);
if (!page || !ceiling) {
  console.error("usage: node web_frame_rate.mjs PAGE CEILING_PAGE [RUNS [REPORTS]]");
  process.exit(2);
}
const runs = Number(runsText || 3);
const reports = Number(reportsText || 4);
const work = mkdtempSync(join(tmpdir(), "tessavin-web-bench-"));
const args = ["--disable-background-networking", "--disable-component-update",
  "--disable-sync", "--no-first-run", "--use-gl=swiftshader", "--enable-unsafe-swiftshader",
  "--disable-gpu-vsync", "--disable-frame-rate-limit"];
if (process.getuid?.() === 0) {
  args.push("--no-sandbox");
}
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  headless: true,
  userDataDir: join(work, "profile"),
  args,
});

// One run: the first report covers the start and is dropped; the rest are averaged.
async function measure(path) {
  const tab = await browser.newPage();
  await tab.setViewport({ width: 1024, height: 768, deviceScaleFactor: 1 });
  await tab.goto(pathToFileURL(path).href);
  await tab.waitForFunction(() => !document.getElementById("start").disabled);
  await tab.keyboard.press("Enter");
  const rates = [];
  let last = await tab.title();
  while (rates.length < reports) {
    await tab.waitForFunction((before) => document.title !== before && / FPS$/.test(document.title),
      { timeout: 20000 }, last);
    last = await tab.title();
    rates.push(parseFloat(last));
  }
  await tab.close();
  const kept = rates.slice(1);
  return kept.reduce((sum, rate) => sum + rate, 0) / kept.length;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const program = [];
const upload = [];
try {
  console.log("run  page FPS  upload-ceiling FPS");
  for (let run = 1; run <= runs; run += 1) {
    program.push(await measure(page));
    upload.push(await measure(ceiling));
    console.log(`${run}    ${program.at(-1).toFixed(1)}    ${upload.at(-1).toFixed(1)}`);
  }
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
console.log("median frame rate in Chromium: page " +
  `${median(program).toFixed(1)}, upload ceiling ${median(upload).toFixed(1)} ` +
  `(ratio ${(median(program) / median(upload)).toFixed(3)})`);
