// The real application window: page from the embedded table, command round trips, raw bytes,
// size limits, a screenshot, and exit code 0 when the window closes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join, dirname } from "node:path";
import { spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { launch } from "./lib/webdriver.mjs";
import { appBinary, appAssetDir, invokeCli, tempDir } from "./lib/fixtures.mjs";

const here = dirname(fileURLToPath(import.meta.url));
let app, s;
before(async () => {
  app = await launch({ binary: appBinary });
  s = app.session;
});
after(async () => app && (await app.quit()));

test("the page comes from the embedded table", async () => {
  assert.equal(await s.url(), "pelvaro://localhost/index.html");
  const r = await s.run(`const r = await fetch("/index.html"); return await r.text();`);
  assert.equal(r.ok, readFileSync(join(appAssetDir, "index.html"), "utf8"));
  const fallback = await s.run(`return await (await fetch("/no/such/page")).text();`);
  assert.equal(fallback.ok, r.ok);
});

test("commands answer as the command runner does", async () => {
  const dir = tempDir();
  const text = join(dir, "in.txt");
  writeFileSync(text, "Xin chào\nline two\n");
  const db = join(dir, "cli.db");
  const cases = [
    ["cmd_get_settings", {}],
    ["cmd_get_tasks", { limit: 5 }],
    ["cmd_get_tasks", { limit: -1 }],
    ["cmd_read_file_bytes", {}],
    ["cmd_text_to_pdf", { textFile: 5, outputPath: join(dir, "x.pdf") }],
    ["cmd_text_to_pdf", { textFile: join(dir, "missing.txt"), outputPath: join(dir, "x.pdf") }],
    ["cmd_nope", {}],
    ["CMD_GET_SETTINGS", {}],
    ["cmd_get_settings ", {}],
  ];
  for (const [cmd, args] of cases) {
    const page = await s.run(`return await window.__PELVARO__.invoke(...args)`, cmd, args);
    assert.deepEqual(page, invokeCli(db, cmd, args), `${cmd} ${JSON.stringify(args)}`);
  }
  const nf = await s.run(`return await window.__PELVARO__.invoke("cmd_nope", {})`);
  assert.deepEqual(nf, { err: "Command cmd_nope not found" });
  const arg = await s.run(`return await window.__PELVARO__.invoke("cmd_read_file_bytes", {})`);
  assert.deepEqual(arg, {
    err: "invalid args `path` for command `cmd_read_file_bytes`: command cmd_read_file_bytes missing required key path",
  });
  // A success that writes: the page's output is the same file the runner writes.
  const out = join(dir, "out.pdf");
  const made = await s.run(`return await window.__PELVARO__.invoke("cmd_text_to_pdf", { textFile: arguments[0], outputPath: arguments[1] })`, text, out);
  assert.deepEqual(made, { ok: out });
  assert.match(readFileSync(out, "latin1"), /^%PDF-/);
});

test("settings round trip through the window's database", async () => {
  const saved = await s.run(`return await window.__PELVARO__.invoke("cmd_save_settings", { settings: { theme: "dark", language: "vi" } })`);
  assert.deepEqual(saved, { ok: null });
  const got = await s.run(`return await window.__PELVARO__.invoke("cmd_get_settings")`);
  assert.deepEqual(got, { ok: { language: "vi", theme: "dark" } });
});

test("cmd_read_file_bytes resolves with the raw bytes", async () => {
  const dir = tempDir();
  const file = join(dir, "bytes.bin");
  const bytes = Buffer.from([0, 1, 2, 255, 254, 0x0d, 0x0a, 0x25, 0x50]);
  writeFileSync(file, bytes);
  const r = await s.run(`
    const v = await window.__PELVARO__.invoke("cmd_read_file_bytes", { path: arguments[0] });
    return { isBuffer: v instanceof ArrayBuffer, bytes: Array.from(new Uint8Array(v)) };`, file);
  assert.deepEqual(r, { ok: { isBuffer: true, bytes: Array.from(bytes) } });
});

const painted = () => s.run("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");

test("the window is 1150 x 780 and no smaller than 950 x 650", async () => {
  const inner = await s.execute("return [window.innerWidth, window.innerHeight]");
  assert.deepEqual(inner, [1150, 780]);
  // Centred on the screen when it opened.
  const rect = await s.getRect();
  const [sw, sh] = await s.execute("return [screen.width, screen.height]");
  assert.ok(Math.abs(rect.x - (sw - rect.width) / 2) <= 1 && Math.abs(rect.y - (sh - rect.height) / 2) <= 1,
    `${JSON.stringify(rect)} on ${sw} x ${sh}`);
  await painted();
  await s.screenshot("window.png");
  assert.equal(await s.title(), await s.execute("return document.title"));
  await s.setRect({ width: 600, height: 400 });
  const small = await s.waitFor(async () => {
    const r = await s.execute("return [window.innerWidth, window.innerHeight]");
    return r[0] !== 1150 || r[1] !== 780 ? r : null;
  }, { timeout: 2000 }).catch(() => s.execute("return [window.innerWidth, window.innerHeight]"));
  assert.ok(small[0] >= 950 && small[1] >= 650, `shrunk to ${small}`);
  await s.setRect({ width: 1300, height: 900 });
  const big = await s.waitFor(async () => {
    const r = await s.execute("return [window.innerWidth, window.innerHeight]");
    return r[0] === 1300 && r[1] === 900 ? r : null;
  });
  assert.deepEqual(big, [1300, 900]);
  await s.setRect({ width: 1150, height: 780 });
  await s.waitFor(async () => (await s.execute("return window.innerWidth")) === 1150);
});

test("the window carries its title and the application icon", async () => {
  const title = "Pelvaro - Gộp, Chỉnh sửa & Chuyển đổi PDF";
  const r = spawnSync(join(here, "lib/window-icon.py"), [title], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout.trim(), /^[1-9][0-9]*x[1-9][0-9]*$/);
});

test("closing the window ends the process with exit code 0", async () => {
  await s.closeWindow().catch(() => {});
  assert.equal(await app.waitExit(15000), 0);
});
