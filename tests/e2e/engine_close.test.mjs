// Closing the window while an engine runs ends the engine's process group before the exit.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launch } from "./lib/webdriver.mjs";
import { appBinary, fakeTesseract, tempDir } from "./lib/fixtures.mjs";

const dir = tempDir();
const pidFile = join(dir, "engine.pid");
const childPidFile = join(dir, "grandchild.pid");

// A stand-in Tesseract that answers the detection queries, then hangs in recognition with a
// child of its own (both must go: the whole group is ended).
const fake = fakeTesseract(dir, `sleep 300 &
echo $! > '${childPidFile}'
echo $$ > '${pidFile}'
wait`);
// An image by its signature (only images reach the engine); the stand-in never reads the rest.
writeFileSync(join(dir, "scan.png"), Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  Buffer.from("not really an image")]));

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

let app, s;
before(async () => {
  app = await launch({ binary: appBinary });
  s = app.session;
});
after(async () => app && (await app.quit().catch(() => {})));

test("closing the window mid-recognition ends the engine and exits 0", async () => {
  await s.execute(
    `window.__PELVARO__.invoke("cmd_run_ocr", { file: arguments[0], language: "eng", format: "txt",
       outputBase: arguments[1], tessCustom: arguments[2] });`,
    join(dir, "scan.png"), join(dir, "scan_ocr"), fake);
  const end = Date.now() + 30000;
  while (!(existsSync(pidFile) && existsSync(childPidFile)) && Date.now() < end) {
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.ok(existsSync(pidFile), "the engine never started");
  const pids = [pidFile, childPidFile].map((f) => Number(readFileSync(f, "utf8").trim()));
  assert.ok(pids.every(alive));
  await s.closeWindow().catch(() => {});
  assert.equal(await app.waitExit(15000), 0);
  // Reaped by the app or orphaned and reaped by init: either way, gone shortly.
  const gone = Date.now() + 5000;
  while (pids.some(alive) && Date.now() < gone) await new Promise((r) => setTimeout(r, 20));
  assert.deepEqual(pids.filter(alive), []);
});
