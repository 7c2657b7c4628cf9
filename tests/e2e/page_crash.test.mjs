// A web process that dies no longer leaves a frozen window: the page is loaded again and reads its
// settings again, what the dead page had asked goes nowhere, and a driven run ends at once.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, openSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launch } from "./lib/webdriver.mjs";
import { appBinary, invokeCli, tempDir } from "./lib/fixtures.mjs";
import { alive, descendants, signal } from "./lib/processes.mjs";

const dir = tempDir("pelvaro-e2e-crash-");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The page asks for the engine status with the stored Tesseract path each time it loads, after its
// settings and history. The stand-in records every ask; the first one hangs, so the dead page
// still waits for an answer when it dies.
const fake = join(dir, "tesseract");
const calls = join(dir, "calls");
writeFileSync(fake, `#!/bin/sh
case "$1" in
  --version)
    echo $$ >> '${calls}'
    [ "$(wc -l < '${calls}')" -eq 1 ] && exec sleep 300
    echo "tesseract 5.3.0"; exit 0 ;;
  --list-langs) echo "List of available languages in \\"/x/\\" (2):"; echo eng; echo vie; exit 0 ;;
esac
exit 1
`);
chmodSync(fake, 0o755);
const asked = () => (existsSync(calls) ? readFileSync(calls, "utf8").trim().split("\n").filter(Boolean).map(Number) : []);

async function until(fn, what, timeout = 30000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (fn()) return;
    await sleep(100);
  }
  assert.fail(`timed out waiting for ${what}`);
}

let apps = [];
let plain;
after(async () => {
  for (const a of apps) await a.quit();
  if (plain) for (const p of [...descendants(plain.pid).reverse(), plain]) signal(p.pid, "SIGKILL");
});

const webProcesses = (pid) =>
  descendants(pid).filter((p) => p.comm.startsWith("WebKitWebProces")).map((p) => p.pid);

function killWebProcesses(pid) {
  const pids = webProcesses(pid);
  assert.ok(pids.length > 0, "no web process found under the application");
  for (const p of pids) process.kill(p, "SIGKILL");
  return pids;
}

// Without automation, as a user runs it: no driver, so the page is watched through what it asks.
test("a killed web process: the page loads again, reads its settings, and the dead page's wait is ended", async () => {
  const appdata = join(dir, "appdata");
  mkdirSync(join(appdata, "Pelvaro"), { recursive: true });
  const saved = invokeCli(join(appdata, "Pelvaro", "data.db"), "cmd_save_settings", { settings: { tesseractPath: fake } });
  assert.deepEqual(saved, { ok: null });
  const log = join(dir, "app.log");
  const out = openSync(log, "a");
  plain = spawn(appBinary, [], {
    env: { ...process.env, LOCALAPPDATA: appdata, HOME: dir, XDG_DATA_HOME: join(dir, "data"),
      XDG_CONFIG_HOME: join(dir, "config"), XDG_CACHE_HOME: join(dir, "cache") },
    stdio: ["ignore", out, out],
    detached: true,
  });
  let exited = null;
  plain.on("exit", (code, sig) => (exited = code ?? sig));

  await until(() => asked().length === 1, "the page to ask for the engine status");
  const [hanging] = asked();
  const dead = killWebProcesses(plain.pid);

  // The new page went through its settings and history to the engine status again.
  await until(() => asked().length >= 2, "the reloaded page to ask again");
  assert.equal(exited, null, "the application ended");
  const fresh = webProcesses(plain.pid);
  assert.ok(fresh.length > 0 && fresh.every((p) => !dead.includes(p)));
  // The ask of the dead page was ended; its late answer went nowhere and harmed nothing.
  await until(() => !alive(hanging), "the dead page's engine run to end", 10000);
  await sleep(500);
  assert.equal(exited, null, "the application ended after the dead page's answer");

  const text = readFileSync(log, "utf8");
  assert.match(text, /the web process crashed/);
  assert.match(text, /loading the page again/);
});

test("driven by automation, a web-process crash ends the program with a failure code", async () => {
  const app = await launch({ binary: appBinary });
  apps.push(app);
  killWebProcesses(app.pid());
  const code = await app.waitExit(15000);
  assert.ok(code !== null && code !== 0, `exit code ${code}`);
});
