// What the page's browser tests share: their checks and tally, the harness's texel reader on a
// screenshot, polling, a private Xvfb for the browsers that draw on a real X display, the page
// served on the loopback, and each engine's browser as its users run it.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import puppeteer from "puppeteer-core";
import { launchWebKit } from "./webdriver.mjs";

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// One test program's checks: each failure is said at once, in one line after `name`, and the
// program ends with the tally. A fault of the browser's own, named with its version, leaves
// out the checks it makes impossible; where everything else holds the program ends with 77,
// a skip, saying so.
export class Checks {
  constructor(name) {
    this.name = name;
    this.passed = 0;
    this.failures = [];
    this.knownFaults = [];
  }
  knownFault(what) {
    console.error(`${this.name}: known fault of ${what}`);
    this.knownFaults.push(what);
  }
  check(ok, what) {
    if (ok) {
      this.passed += 1;
    } else {
      this.failures.push(what);
      console.error(`${this.name}: ${what}`);
    }
    return ok;
  }
  finish() {
    console.log(`${this.name}: ${this.passed} passed, ${this.failures.length} failed`);
    if (this.failures.length === 0 && this.knownFaults.length > 0) {
      console.log(`${this.name}: everything else holds; known fault of ${this.knownFaults[0]}`);
      process.exit(77);
    }
    process.exit(this.failures.length === 0 ? 0 : 1);
  }
}

// Reads until `read` gives a value that `wanted` accepts, or `ms` have passed; the last read.
export async function poll(read, wanted, ms) {
  const end = Date.now() + ms;
  let last = await read();
  while (!wanted(last) && Date.now() < end) {
    await sleep(100);
    last = await read();
  }
  return last;
}

// The refresh a screenshot shows, as { refresh }, or why it shows none, as { why }. Only a
// picture that is no refresh is that: a probe that cannot read the file, or fails in any other
// way, throws, so that no check takes a broken probe for "no static".
export function refreshShown(probe, shot) {
  try {
    const said = execFileSync(probe, [shot], { encoding: "utf8" }).trim();
    const refresh = /^refresh (\d+)$/.exec(said);
    if (!refresh) {
      throw new Error(`picture_probe said "${said}" of ${shot}`);
    }
    return { refresh: Number(refresh[1]) };
  } catch (error) {
    const said = String(error.stdout ?? "").trim();
    if (error.status === 1 && said.startsWith("no refresh: ")) {
      return { why: said };
    }
    throw new Error(`picture_probe failed on ${shot}: ` +
      (error.status !== undefined && error.status !== null ? `status ${error.status}` :
        error.signal ? `signal ${error.signal}` : error.message) +
      `${String(error.stderr ?? "").trim() ? ": " + String(error.stderr).trim() : ""}`);
  }
}

// A scratch folder of the test's own, gone at its end.
export function scratch() {
  const folder = mkdtempSync(join(tmpdir(), "tessavin-web-"));
  process.on("exit", () => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

// A test program of the page and its picture, run as `node SCRIPT PAGE PICTURE_PROBE`: its two
// arguments, its checks (and `check`, bound to them) and its scratch folder.
export function pageTest(name, script) {
  const [page, probe] = process.argv.slice(2);
  if (!page || !probe) {
    console.error(`usage: node ${script} PAGE PICTURE_PROBE`);
    process.exit(2);
  }
  const checks = new Checks(name);
  const check = (ok, what) => checks.check(ok, what);
  // The static shows, and a later refresh after it.
  async function expectStatic(browser, when) {
    const shown = async () => refreshShown(probe, await browser.screenshot());
    const first = await poll(shown, (read) => read.refresh >= 0, 20000);
    if (!check(first.refresh >= 0, `no static ${when}: ${first.why}`)) return;
    const later = await poll(shown, (read) => read.refresh > first.refresh, 20000);
    check(later.refresh > first.refresh, `the static did not move on ${when}`);
  }
  return { page, probe, checks, check, expectStatic, work: scratch() };
}

// The line the page says, or "" while it says none.
export const saidLine = (browser) => browser.evaluate(() => {
  const line = document.getElementById("said");
  return line.hidden ? "" : line.textContent;
});
export const running = (browser) =>
  browser.evaluate(() => document.body.classList.contains("running"));

// The page on a port of the loopback's that the system picks, as from a web server; its
// address, and the server to close.
export async function servePage(page) {
  const body = readFileSync(page);
  const server = createServer((request, response) => {
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    response.end(body);
  });
  await new Promise((listening) => server.listen(0, "127.0.0.1", listening));
  return { address: `http://127.0.0.1:${server.address().port}/tessavin.html`, server };
}

// An X server of the test's own, for the browsers that run on a real display as their users
// run them; the display's name, and the server to stop.
export async function startXvfb(size = "1280x1024x24") {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", size, "-nolisten", "tcp",
    "-noreset"], { stdio: ["ignore", "ignore", "pipe", "pipe"] });
  let errors = "";
  xvfb.stderr.on("data", (data) => { errors += data; });
  const display = await new Promise((found, failed) => {
    let said = "";
    xvfb.stdio[3].on("data", (data) => {
      said += data;
      if (said.includes("\n")) found(`:${said.trim()}`);
    });
    xvfb.on("exit", (code) => failed(new Error(`Xvfb ended with ${code}: ${errors.trim()}`)));
    setTimeout(() => failed(new Error("Xvfb gave no display within 30 s")), 30000).unref();
  });
  // It lives as long as the test, which it does not hold open.
  xvfb.stdio[3].destroy();
  xvfb.stderr.destroy();
  xvfb.unref();
  process.on("exit", () => xvfb.kill());
  return { display, stop: () => xvfb.kill() };
}

// Run in a page before its own scripts: no element full screen, as on a phone's browser.
export function hideFullScreen() {
  for (const name of ["requestFullscreen", "webkitRequestFullscreen"]) {
    delete Element.prototype[name];
  }
  for (const name of ["fullscreenEnabled", "webkitFullscreenEnabled"]) {
    Object.defineProperty(Document.prototype, name, { get: () => false, configurable: true });
  }
}

// Chromium's flags for a machine with no network and no GPU: SwiftShader's WebGL, as headless
// Chromium has it here; sandboxed but for root, whom its sandbox refuses.
export function chromiumArguments(more = []) {
  const args = ["--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--no-first-run", "--use-gl=swiftshader", "--enable-unsafe-swiftshader",
    ...more];
  if (process.getuid?.() === 0) {
    args.push("--no-sandbox");
  }
  return args;
}

// A tab of an engine's browser, as its users run it, behind one small interface: Chromium
// headless through the DevTools protocol and Firefox ESR on a real X display through WebDriver
// BiDi (both driven by puppeteer-core), WebKitGTK's MiniBrowser on a real X display through
// WebKitWebDriver (tests/web/webdriver.mjs). `options.chromium` adds Chromium's flags,
// `options.firefox` Firefox's preferences.
export async function openBrowser(engine, work, options = {}) {
  if (engine === "webkit") {
    const { display } = await startXvfb();
    return launchWebKit(display, work);
  }
  let browser;
  if (engine === "firefox") {
    const { display } = await startXvfb();
    browser = await puppeteer.launch({
      browser: "firefox",
      executablePath: process.env.FIREFOX || "/usr/bin/firefox-esr",
      headless: false,
      userDataDir: join(work, "profile"),
      env: { ...process.env, DISPLAY: display },
      extraPrefsFirefox: options.firefox ?? {},
    });
  } else {
    browser = await puppeteer.launch({
      executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
      headless: true,
      userDataDir: join(work, "profile"),
      args: chromiumArguments(options.chromium ?? []),
      defaultViewport: null,
    });
  }
  const tab = await browser.newPage();
  const thrown = [];
  tab.on("pageerror", (error) => thrown.push(error.message));
  let shots = 0;
  let devtools = null;
  return {
    engine,
    tab,
    browser,
    thrown,
    version: () => browser.version(),
    open: (address) => tab.goto(address),
    evaluate: (code, ...args) => tab.evaluate(code, ...args),
    press: (key) => tab.keyboard.press(key),
    title: () => tab.title(),
    // What the screen shows. In Chromium, of the canvas's own box while it shows, to the device
    // pixel: its window at a fractional ratio is whole device pixels, a fraction of a CSS pixel
    // larger than its viewport, which puppeteer's screenshots crop or round outward.
    async screenshot() {
      const path = join(work, `shot-${(shots += 1)}.png`);
      const box = engine !== "chromium" ? null : await tab.evaluate(() => {
        const shown = document.getElementById("canvas")?.getBoundingClientRect();
        return shown && shown.width > 0 ? [shown.x, shown.y, shown.width, shown.height] : null;
      });
      if (box === null) {
        writeFileSync(path, await tab.screenshot());
      } else {
        devtools ??= await tab.createCDPSession();
        const { data } = await devtools.send("Page.captureScreenshot", {
          format: "png",
          captureBeyondViewport: true,
          clip: { x: box[0], y: box[1], width: box[2], height: box[3], scale: 1 },
        });
        writeFileSync(path, Buffer.from(data, "base64"));
      }
      return path;
    },
    close: () => browser.close(),
  };
}
