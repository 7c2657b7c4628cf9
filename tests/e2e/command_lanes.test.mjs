// Quick commands (settings, history, document information, file bytes) have a lane of their own:
// in the real window they answer while a recognition hangs in its engine, long commands still
// wait their turn in order, and closing the window drops what either lane had queued.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launch } from "./lib/webdriver.mjs";
import { appBinary, fakeTesseract, invokeCli, tempDir } from "./lib/fixtures.mjs";
import { textPdf } from "./lib/page_files.mjs";
import { alive } from "./lib/processes.mjs";

const dir = tempDir("pelvaro-e2e-lanes-");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A stand-in Tesseract that answers the detection queries and sleeps in recognition.
const pidFile = join(dir, "engine.pid");
const fake = fakeTesseract(dir, `echo $$ > '${pidFile}'
exec sleep 300`);
const scan = join(dir, "scan.png");
// An image by its signature (only images reach the engine); the stand-in never reads the rest.
writeFileSync(scan, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  Buffer.from("never read by the stand-in")]));
const pdf = textPdf(dir, "ba-trang.pdf", 3);
const note = join(dir, "ghi-chu.txt");
writeFileSync(note, "một dòng\n");

let app;
after(async () => app && (await app.quit()));

// Starts a recognition that hangs in the stand-in and a text-to-PDF queued behind it; both
// settle into window.longOrder. Resolves to the engine's pid once it runs.
async function startLongCommands(s, textOut) {
  rmSync(pidFile, { force: true });
  await s.execute(
    `const b = window.__PELVARO__;
     window.longOrder = [];
     b.invoke("cmd_run_ocr", { file: arguments[0], language: "eng", format: "txt", outputBase: arguments[1], tessCustom: arguments[2] })
       .then(() => window.longOrder.push("ocr"), () => window.longOrder.push("ocr failed"));
     b.invoke("cmd_text_to_pdf", { textFile: arguments[3], outputPath: arguments[4] })
       .then(() => window.longOrder.push("text"), (e) => window.longOrder.push("text failed: " + e));`,
    scan, join(dir, "scan_ocr"), fake, note, textOut);
  const end = Date.now() + 30000;
  while (!existsSync(pidFile) && Date.now() < end) await sleep(20);
  assert.ok(existsSync(pidFile), "the stand-in engine never started");
  return Number(readFileSync(pidFile, "utf8").trim());
}

test("quick commands answer while a recognition runs; long commands keep their order", async (t) => {
  app = await launch({ binary: appBinary });
  const s = app.session;
  const textOut = join(dir, "ghi-chu.pdf");
  const engine = await startLongCommands(s, textOut);

  const task = { id: "lane-1", toolId: "merge", toolName: "Gộp PDF", inputFiles: [pdf], outputFiles: [],
    status: "completed", progress: 100, startedAt: "2026-01-01T00:00:00Z", inputSize: 1, outputSize: 2 };
  const quick = [
    ["cmd_save_settings", { settings: { theme: "dark" } }],
    ["cmd_get_settings", {}],
    ["cmd_save_task", { task }],
    ["cmd_get_tasks", { limit: 5 }],
    ["cmd_get_pdf_info", { path: pdf }],
    ["cmd_read_file_bytes", { path: pdf }],
    ["cmd_clear_tasks", {}],
  ];
  const answers = await s.run(`
    const b = window.__PELVARO__;
    const out = [];
    for (const [name, args] of arguments[0]) {
      const t0 = performance.now();
      const v = await b.invoke(name, args);
      out.push({ name, ms: Math.round(performance.now() - t0),
        value: v instanceof ArrayBuffer ? v.byteLength : v });
    }
    return { out, longOrder: window.longOrder.slice() };`, quick);
  assert.ok(answers.ok, `a quick command failed: ${answers.err}`);
  const { out, longOrder } = answers.ok;
  t.diagnostic(out.map((a) => `${a.name} ${a.ms} ms`).join(", "));
  // All of them answered while both long commands were still waiting.
  assert.deepEqual(longOrder, []);
  assert.ok(alive(engine), "the engine ended before the quick commands were done");
  const by = Object.fromEntries(out.map((a) => [a.name, a.value]));
  assert.deepEqual(by.cmd_get_settings, { theme: "dark" });
  assert.deepEqual(by.cmd_get_tasks.map((r) => r.id), ["lane-1"]);
  assert.equal(by.cmd_get_pdf_info.pageCount, 3);
  assert.equal(by.cmd_read_file_bytes, readFileSync(pdf).length);

  // The text-to-PDF waits behind the recognition, however long it takes.
  await sleep(1000);
  assert.deepEqual(await s.execute("return window.longOrder"), []);
  assert.ok(!existsSync(textOut));
  process.kill(engine, "SIGKILL");
  const order = await s.waitFor(async () => {
    const o = await s.execute("return window.longOrder");
    return o.length === 2 ? o : null;
  }, { timeout: 60000 });
  assert.deepEqual(order, ["ocr failed", "text"]);
  assert.ok(existsSync(textOut));
  await app.quit();
  app = null;
});

test("closing the window drops the queued commands of both lanes and ends the engine", async () => {
  app = await launch({ binary: appBinary });
  const s = app.session;
  const textOut = join(dir, "bo-qua.pdf");
  const engine = await startLongCommands(s, textOut);
  // A quick command that never finishes (a pipe nobody writes to) and a settings save behind it.
  const fifo = join(dir, "pipe");
  execFileSync("mkfifo", [fifo]);
  await s.execute(
    `const b = window.__PELVARO__;
     b.invoke("cmd_read_file_bytes", { path: arguments[0] });
     b.invoke("cmd_save_settings", { settings: { dropped: true } });`, fifo);
  await sleep(500);

  await s.closeWindow().catch(() => {});
  assert.equal(await app.waitExit(15000), 0);
  const gone = Date.now() + 5000;
  while (alive(engine) && Date.now() < gone) await sleep(20);
  assert.ok(!alive(engine), "the engine outlived the window");
  assert.ok(!existsSync(textOut), "the queued long command ran after the close");
  assert.deepEqual(invokeCli(join(app.work, "appdata", "Pelvaro", "data.db"), "cmd_get_settings", {}), { ok: null });
});
