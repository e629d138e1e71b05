// WebKitGTK's MiniBrowser through WebKitWebDriver, the engine's own W3C WebDriver: a small client
// of the few commands the page's tests use (a session, navigation, scripts, keys, screenshots),
// behind the same interface as the puppeteer-driven browsers (common.mjs's openBrowser).
import { spawn } from "node:child_process";
import { existsSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";

// WebKitGTK's browser for automation, where Debian's libwebkit2gtk-4.1-0 puts it.
function miniBrowser() {
  if (process.env.WEBKIT_BROWSER) return process.env.WEBKIT_BROWSER;
  for (const arch of ["x86_64-linux-gnu", "aarch64-linux-gnu", "arm-linux-gnueabihf"]) {
    const path = `/usr/lib/${arch}/webkit2gtk-4.1/MiniBrowser`;
    if (existsSync(path)) return path;
  }
  throw new Error("no WebKitGTK MiniBrowser here (libwebkit2gtk-4.1-0)");
}

// A port of the loopback's that is free now.
function freePort() {
  return new Promise((found, failed) => {
    const probe = createServer();
    probe.on("error", failed);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => found(port));
    });
  });
}

// The W3C key codes of the keys the tests press.
const KEYS = { Enter: "\uE007", Escape: "\uE00C", Tab: "\uE004" };

export async function launchWebKit(display, work) {
  const port = await freePort();
  const driver = spawn(process.env.WEBKIT_DRIVER || "WebKitWebDriver", [`--port=${port}`],
    { env: { ...process.env, DISPLAY: display }, stdio: ["ignore", "ignore", "pipe"] });
  let driverErrors = "";
  driver.stderr.on("data", (data) => { driverErrors += data; });
  driver.unref();
  driver.stderr.unref?.();
  process.on("exit", () => driver.kill());
  const base = `http://127.0.0.1:${port}`;
  async function command(method, path, body) {
    const response = await fetch(base + path, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) {
      const error = answer.value || {};
      throw new Error(`WebKitWebDriver ${method} ${path}: ${error.error}: ${error.message}`);
    }
    return answer.value;
  }
  // The driver answers once it listens.
  const until = Date.now() + 30000;
  for (;;) {
    try {
      if ((await command("GET", "/status")).ready) break;
    } catch (error) {
      if (Date.now() > until) {
        throw new Error(`WebKitWebDriver did not come up: ${error.message} ${driverErrors}`);
      }
      await new Promise((done) => setTimeout(done, 100));
    }
  }
  const session = await command("POST", "/session", {
    capabilities: {
      alwaysMatch: {
        "webkitgtk:browserOptions": { binary: miniBrowser(), args: ["--automation"] },
      },
    },
  });
  const id = session.sessionId;
  const at = `/session/${id}`;
  let shots = 0;
  // A function's source and its arguments, run in the page as WebDriver runs a script.
  const script = (code, args) => command("POST", `${at}/execute/sync`, {
    script: `return (${code}).apply(null, arguments);`,
    args,
  });
  return {
    engine: "webkit",
    // A page's exceptions are not reported through this driver.
    thrown: [],
    version: () => `WebKitGTK ${session.capabilities.browserVersion}`,
    open: (address) => command("POST", `${at}/url`, { url: address }),
    evaluate: (code, ...args) => script(String(code), args),
    press: (key) => command("POST", `${at}/actions`, {
      actions: [{
        type: "key",
        id: "keyboard",
        actions: [{ type: "keyDown", value: KEYS[key] }, { type: "keyUp", value: KEYS[key] }],
      }],
    }),
    title: () => command("GET", `${at}/title`),
    async screenshot() {
      const path = join(work, `shot-${(shots += 1)}.png`);
      writeFileSync(path, Buffer.from(await command("GET", `${at}/screenshot`), "base64"));
      return path;
    },
    async close() {
      await command("DELETE", at).catch(() => {});
      driver.kill();
    },
  };
}
