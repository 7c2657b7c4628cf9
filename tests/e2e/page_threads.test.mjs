// The web view paints on the CPU: after the page painted, drew a document's pages and a run's
// confetti, its web process has no GPU painting thread (those crashed it under ordinary use).
// The program asks for CPU painting only when the user has not chosen for themselves.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launch } from "./lib/webdriver.mjs";
import { appBinary, tempDir } from "./lib/fixtures.mjs";
import { PageUi, addPdfAndDrawPages, quiet } from "./lib/page_ui.mjs";
import { textPdf } from "./lib/page_files.mjs";
import { environ, threadNames, webProcesses } from "./lib/processes.mjs";

const SWITCH = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
const dir = tempDir("pelvaro-e2e-threads-");
const OUT = join(dir, "out");
mkdirSync(OUT);
const PDF = textPdf(dir, "muoi-bon.pdf", 14);
const answers = join(dir, "dialogs.json");
writeFileSync(answers, JSON.stringify([OUT, [PDF]]));

const apps = [];
// Nothing of the test runner's own environment decides the switch unless a case sets it.
async function start(env = {}) {
  const app = await launch({ binary: appBinary, env: { [SWITCH]: undefined, ...env } });
  apps.push(app);
  return app;
}
after(async () => {
  for (const a of apps) await a.quit();
});

function onlyWebProcess(app) {
  const pids = webProcesses(app.pid());
  assert.equal(pids.length, 1, `web processes: ${pids}`);
  return pids[0];
}

test("after painting, thumbnails and a run's confetti, the web process has no GPU painting thread", async () => {
  const app = await start({ PELVARO_TEST_DIALOG: answers });
  const s = app.session;
  const ui = new PageUi(s);
  await s.waitFor(() => ui.count("[data-tool-id]"));
  await ui.chooseOutputFolder(OUT);

  await ui.clickCss('[data-tool-id="compress"]');
  assert.equal(await addPdfAndDrawPages(ui, 14), 14);
  await ui.click("Thực hiện: Nén PDF");
  await ui.waitText('[data-testid="result-panel"]', "Đã nén PDF thành công!", 120000);
  await s.waitFor(() => s.execute(`return [...document.body.children].some((e) => e.tagName === "CANVAS")`), { timeout: 10000 });
  await quiet(s);

  const web = onlyWebProcess(app);
  const names = threadNames(web);
  assert.deepEqual(names.filter((n) => n.startsWith("SkiaGPU")), [], `threads of the web process: ${names.join(", ")}`);
  // The listing is the painting process's: its CPU painters are there.
  assert.ok(names.some((n) => n.startsWith("Skia")), `threads of the web process: ${names.join(", ")}`);
  assert.equal(environ(web).get(SWITCH), "1");
});

test("the painting switch the user set reaches the web process unchanged", async () => {
  for (const value of ["0", "1"]) {
    const app = await start({ [SWITCH]: value });
    assert.equal(environ(onlyWebProcess(app)).get(SWITCH), value);
    await app.quit();
  }
});
