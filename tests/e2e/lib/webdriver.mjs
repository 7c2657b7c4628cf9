// A small W3C WebDriver client over fetch, and the start-up of Pelvaro under WebKitWebDriver.
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { descendants, signal } from "./processes.mjs";

const here = dirname(fileURLToPath(import.meta.url));
export const repo = resolve(here, "../../..");
export const buildDir = process.env.PELVARO_BUILD_DIR || join(repo, "build");
export const artifacts = join(buildDir, "e2e-artifacts");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.unref();
    srv.on("error", rej);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

export class WebDriverError extends Error {
  constructor(status, value) {
    super(`${value?.error ?? status}: ${value?.message ?? ""}`);
    this.error = value?.error;
  }
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }
  async cmd(method, path, body) {
    const r = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await r.json();
    if (!r.ok) throw new WebDriverError(r.status, json.value);
    return json.value;
  }
  execute(script, ...args) {
    return this.cmd("POST", "/execute/sync", { script, args });
  }
  // `script` is the body of an async function; its resolved value comes back.
  run(script, ...args) {
    return this.cmd("POST", "/execute/async", {
      script: `const done = arguments[arguments.length - 1];
        (async (...args) => { ${script} })(...Array.from(arguments).slice(0, -1))
          .then((v) => done({ ok: v }), (e) => done({ err: typeof e === "string" ? e : String(e) }));`,
      args,
    });
  }
  url() {
    return this.cmd("GET", "/url");
  }
  title() {
    return this.cmd("GET", "/title");
  }
  getRect() {
    return this.cmd("GET", "/window/rect");
  }
  setRect(rect) {
    return this.cmd("POST", "/window/rect", rect);
  }
  async find(css) {
    const v = await this.cmd("POST", "/element", { using: "css selector", value: css });
    return Object.values(v)[0];
  }
  click(el) {
    return this.cmd("POST", `/element/${el}/click`, {});
  }
  async screenshot(name) {
    const b64 = await this.cmd("GET", "/screenshot");
    mkdirSync(artifacts, { recursive: true });
    const file = join(artifacts, name);
    writeFileSync(file, Buffer.from(b64, "base64"));
    return file;
  }
  closeWindow() {
    return this.cmd("DELETE", "/window");
  }
  async waitFor(fn, { timeout = 10000, interval = 100 } = {}) {
    const end = Date.now() + timeout;
    let last;
    while (Date.now() < end) {
      last = await fn();
      if (last) return last;
      await sleep(interval);
    }
    throw new Error(`timed out waiting; last value ${JSON.stringify(last)}`);
  }
}

function endGroup(driver) {
  // Children that moved into groups of their own (engines) are found through the tree.
  for (const p of descendants(driver.pid).reverse()) signal(p.pid, "SIGKILL");
  signal(-driver.pid, "SIGKILL");
  driver.stderr?.destroy();
}

// Starts WebKitWebDriver, which starts the application (through a launcher that records its exit
// code). `env` is added to the application's environment.
export async function launch({ binary = join(buildDir, "pelvaro"), env = {}, home } = {}) {
  const work = mkdtempSync(join(tmpdir(), "pelvaro-e2e-"));
  const exitFile = join(work, "exit-code");
  const fullEnv = {
    ...process.env,
    LOCALAPPDATA: join(work, "appdata"),
    XDG_DATA_HOME: join(work, "data"),
    XDG_CONFIG_HOME: join(work, "config"),
    XDG_CACHE_HOME: join(work, "cache"),
    HOME: home ?? work,
    PELVARO_E2E_BIN: binary,
    PELVARO_E2E_EXIT: exitFile,
    ...env,
  };
  const port = await freePort();
  // A process group of its own: `quit` ends the driver, the application and the web processes
  // together, also one that the driver left behind.
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: fullEnv,
    stdio: ["ignore", "ignore", "pipe"],
    detached: true,
  });
  let stderr = "";
  driver.stderr.on("data", (d) => (stderr += d));
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) break;
    } catch (_) {}
    if (i > 100) throw new Error(`WebKitWebDriver did not start: ${stderr}`);
    await sleep(100);
  }
  const r = await fetch(`${base}/session`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary: join(here, "launch"), args: ["--automation"] },
        },
      },
    }),
  });
  const json = await r.json();
  if (!r.ok) {
    endGroup(driver);
    throw new Error(`no session: ${JSON.stringify(json.value)} ${stderr}`);
  }
  const session = new Session(base, json.value.sessionId);
  const app = {
    session,
    work,
    env: fullEnv,
    exitCode() {
      return existsSync(exitFile) ? Number(readFileSync(exitFile, "utf8").trim()) : null;
    },
    async waitExit(timeout = 10000) {
      const end = Date.now() + timeout;
      while (Date.now() < end) {
        const c = app.exitCode();
        if (c !== null) return c;
        await sleep(100);
      }
      return null;
    },
    // The application's pid (a descendant of the driver), or null once it has gone.
    pid() {
      return descendants(driver.pid).find((p) => p.comm.startsWith("pelvaro"))?.pid ?? null;
    },
    // Ends the session, gives the application a moment to close its window, then ends every
    // process the driver started: a leftover application would hold the suite open.
    async quit() {
      try {
        await fetch(`${base}/session/${session.id}`, { method: "DELETE", signal: AbortSignal.timeout(10000) });
      } catch (_) {}
      await app.waitExit(5000);
      endGroup(driver);
    },
  };
  // The page of the window, loaded from the embedded table.
  await session.waitFor(async () => (await session.execute("return document.readyState")) === "complete");
  return app;
}
