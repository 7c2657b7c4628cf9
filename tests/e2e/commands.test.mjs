// Commands run off the window's thread: the window repaints and answers while a long command runs,
// answers come in arrival order, and closing mid-command leaves no temporary output behind.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openSync, writeSync, closeSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { launch } from "./lib/webdriver.mjs";
import { appBinary, invokeCli, tempDir } from "./lib/fixtures.mjs";

const dir = tempDir();
const bigText = join(dir, "big.txt");
const smallText = join(dir, "small.txt");
let longCall; // [command, args] of a command that takes a few seconds

function writeBigText(file, lines) {
  const fd = openSync(file, "w");
  const chunk = [];
  for (let i = 0; i < lines; i++) {
    chunk.push(`dòng ${i}: the quick brown fox jumps over the lazy dog 0123456789`);
    if (chunk.length === 10000) {
      writeSync(fd, chunk.join("\n") + "\n");
      chunk.length = 0;
    }
  }
  writeSync(fd, chunk.join("\n") + "\n");
  closeSync(fd);
}

let app, s;
before(async () => {
  writeBigText(bigText, 1_200_000);
  writeBigText(smallText, 3);
  const db = join(dir, "cli.db");
  const big = join(dir, "big.pdf");
  assert.deepEqual(invokeCli(db, "cmd_text_to_pdf", { textFile: bigText, outputPath: big }), { ok: big });
  longCall = ["cmd_merge_pdfs", { files: [big, big, big, big], outputPath: join(dir, "long.pdf") }];
  app = await launch({ binary: appBinary });
  s = app.session;
  await s.execute(`window.frames_ = 0; (function tick() { window.frames_++; requestAnimationFrame(tick); })();`);
});
after(async () => app && (await app.quit()));

const framesIn = async (ms) => {
  const a = await s.execute("return window.frames_");
  await new Promise((r) => setTimeout(r, ms));
  return (await s.execute("return window.frames_")) - a;
};

test("the window repaints during a long command and answers the next one after it", async () => {
  // First the window draws steadily while idle (a fresh window takes a moment to be shown).
  await s.waitFor(async () => (await framesIn(300)) >= 8, { timeout: 20000 });
  await s.execute(`
    window.order = [];
    const b = window.__PELVARO__;
    window.pendingLong = b.invoke(arguments[0], arguments[1]).then(
      () => window.order.push("long"), (e) => window.order.push("long failed: " + e));
    b.invoke("cmd_text_to_pdf", arguments[2]).then(() => window.order.push("second"), (e) => window.order.push("second failed: " + e));`,
    longCall[0], longCall[1], { textFile: smallText, outputPath: join(dir, "small.pdf") });
  const f0 = await s.execute("return window.frames_");
  await new Promise((r) => setTimeout(r, 400));
  const [f1, during] = await s.execute("return [window.frames_, window.order.slice()]");
  assert.deepEqual(during, [], "the long command was still running");
  assert.ok(f1 - f0 >= 5, `only ${f1 - f0} frames drawn while the command ran`);
  await s.screenshot("during-long-command.png");
  const order = await s.waitFor(async () => {
    const o = await s.execute("return window.order");
    return o.length === 2 ? o : null;
  }, { timeout: 120000, interval: 200 });
  assert.deepEqual(order, ["long", "second"]);
});

test("closing the window mid-command exits 0 and leaves no temporary file", async () => {
  const out = join(dir, "closing.pdf");
  const temps = () => readdirSync(dir).filter((n) => n.includes(".pelvaro-"));
  await s.execute(`window.__PELVARO__.invoke("cmd_text_to_pdf", { textFile: arguments[0], outputPath: arguments[1] });`,
    bigText, out);
  // Close while the output is being written beside its target.
  const end = Date.now() + 60000;
  while (temps().length === 0 && Date.now() < end) await new Promise((r) => setTimeout(r, 5));
  assert.notDeepEqual(temps(), [], "the command never started writing");
  await s.closeWindow().catch(() => {});
  assert.equal(await app.waitExit(15000), 0);
  assert.deepEqual(temps(), []);
});
