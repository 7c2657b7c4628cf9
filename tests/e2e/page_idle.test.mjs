// A window left alone draws nothing: the CPU time of the program and its web processes over ten
// seconds, on the start screen and while a run's progress panel is shown; the pulse and the
// spinner still move while the window is used, and not at all when reduced motion is asked for.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launch } from "./lib/webdriver.mjs";
import { appBinary, fakeTesseract, tempDir } from "./lib/fixtures.mjs";
import { PageUi } from "./lib/page_ui.mjs";
import { measureCpu } from "./lib/proc_cpu.mjs";

// Each animated frame recomposites the whole window (about 1.8 cores while the pulse ran for
// ever); at rest the figure is near 0. The bound leaves room for a loaded machine.
const IDLE_LIMIT_CORES = 0.25;
const MEASURE_SECONDS = 10;

const dir = tempDir("pelvaro-e2e-idle-");
const SCAN = join(dir, "scan.png");
// Only files that are images by their signature reach the engine; the stand-in reads no further.
writeFileSync(SCAN, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  Buffer.from("not really an image; the stand-in never reads it")]));
// The page's default output folder; recognition does not start without its folder.
const HOME = join(dir, "home");
mkdirSync(join(HOME, "Pelvaro_Output"), { recursive: true });
const answers = join(dir, "dialogs.json");
writeFileSync(answers, JSON.stringify([[SCAN]]));

// A stand-in Tesseract that answers the detection queries, then recognises for ever.
const enginePid = join(dir, "engine.pid");
const engine = fakeTesseract(dir, `echo $$ > '${enginePid}'
exec sleep 600`);

const animations = (s) =>
  s.execute(`return document.getAnimations().filter((a) => a.playState === "running").map((a) => a.animationName);`);

// Gives the pulse and the spinner time to end their cycle once the window is left alone; the
// figure measured afterwards is what tells a window that never rests.
async function atRest(s) {
  await s.waitFor(async () => (await animations(s)).length === 0, { timeout: 20000, interval: 500 }).catch(() => {});
}

// Moves the pointer over the window, as someone looking at it does.
async function wiggle(s) {
  const actions = [10, 60, 110].map((x) => ({ type: "pointerMove", origin: "viewport", x, y: 300, duration: 50 }));
  await s.cmd("POST", "/actions", { actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }] });
  await s.cmd("DELETE", "/actions");
}

async function idleFigure(app, label) {
  const m = await measureCpu(app, MEASURE_SECONDS);
  const detail = m.processes.filter((p) => p.cores >= 0.001).map((p) => `${p.comm} ${(p.cores * 100).toFixed(1)}%`);
  console.log(`${label}: ${(m.cores * 100).toFixed(2)}% of one core over ${m.seconds.toFixed(1)} s (${detail.join(", ") || "nothing"})`);
  return m.cores;
}

let app, s, ui;
before(async () => {
  app = await launch({ binary: appBinary, home: HOME, env: { PELVARO_TEST_DIALOG: answers } });
  s = app.session;
  ui = new PageUi(s);
  await s.waitFor(() => ui.count("[data-tool-id]"));
});
after(async () => {
  if (existsSync(enginePid)) {
    try {
      process.kill(Number(readFileSync(enginePid, "utf8").trim()));
    } catch {}
  }
  if (app) await app.quit();
});

test("the start screen left alone costs next to nothing, and the pulse comes back with the pointer", async () => {
  await atRest(s);
  const cores = await idleFigure(app, "start screen at rest");
  assert.ok(cores < IDLE_LIMIT_CORES, `the idle window used ${(cores * 100).toFixed(1)}% of a core`);

  await wiggle(s);
  await s.waitFor(async () => (await animations(s)).includes("pulse"), { timeout: 5000 });
});

test("a run's progress panel left alone costs next to nothing", async () => {
  // The stand-in engine through the stored settings, which the page reads at start-up.
  const saved = await s.run(
    `const cur = await window.__PELVARO__.invoke("cmd_get_settings");
     await window.__PELVARO__.invoke("cmd_save_settings", { settings: { ...(cur || {}), tesseractPath: arguments[0] } });`,
    engine,
  );
  assert.ok(!saved.err, saved.err);
  await s.execute("location.reload()");
  await s.waitFor(async () => (await s.execute("return document.readyState")) === "complete" && (await ui.count("[data-tool-id]")));
  await ui.clickCss('[data-tool-id="ocr"]');
  await ui.click("Chọn tệp từ máy tính");
  await s.waitFor(async () => (await ui.count('[data-testid="file-row"]')) === 1);
  await ui.click("Thực hiện: OCR Ký tự");
  await s.waitFor(() => existsSync(enginePid), { timeout: 30000 });
  assert.match(await ui.text('[role="status"]'), /Đang xử lý tác vụ OCR Ký tự\.\.\..*40%/);

  await atRest(s);
  const cores = await idleFigure(app, "progress panel at rest");
  assert.ok(cores < IDLE_LIMIT_CORES, `the idle window used ${(cores * 100).toFixed(1)}% of a core`);
  // Still running, still shown: the rest is the window's, not the run's.
  assert.ok(await ui.count('[role="status"]'));

  await wiggle(s);
  await s.waitFor(async () => (await animations(s)).includes("spin"), { timeout: 5000 });
});

test("with reduced motion asked for, nothing animates even while the window is used", async () => {
  const config = join(dir, "config");
  mkdirSync(join(config, "gtk-3.0"), { recursive: true });
  writeFileSync(join(config, "gtk-3.0", "settings.ini"), "[Settings]\ngtk-enable-animations=false\n");
  const calm = await launch({ binary: appBinary, env: { XDG_CONFIG_HOME: config } });
  try {
    const c = calm.session;
    await c.waitFor(async () => (await c.execute("return document.querySelectorAll('[data-pulse-dot]').length")) === 1);
    assert.equal(await c.execute(`return matchMedia("(prefers-reduced-motion: reduce)").matches`), true);
    await wiggle(c);
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(await animations(c), []);
  } finally {
    await calm.quit();
  }
});
