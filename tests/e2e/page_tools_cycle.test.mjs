// A stretch of ordinary work on one web process: tool after tool gets a 14-page PDF and draws
// all its pages, a split of pages the document does not have fails, a compression succeeds with
// its confetti while the next tool's pages draw. The web process that painted the first page is
// the one that answers at the end (GPU tile painting killed it in such a stretch).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { artifacts, launch } from "./lib/webdriver.mjs";
import { appBinary, tempDir } from "./lib/fixtures.mjs";
import { PageUi, addPdfAndDrawPages } from "./lib/page_ui.mjs";
import { textPdf } from "./lib/page_files.mjs";
import { threadNames, webProcesses } from "./lib/processes.mjs";

const PAGES = 14;
const ROUNDS = 24;

// One round, in order; `after` acts once the pages are drawn.
const STEPS = [
  {
    tool: "split",
    async after(ui) {
      await ui.click("Theo khoảng trang", { partial: true });
      const ranges = await ui.s.waitFor(() => ui.field("Ví dụ: 1-3, 5, 7-10"));
      // Pages the document does not have: nothing to write, the run fails.
      await ui.type(ranges, `${PAGES + 6}-${PAGES + 16}`);
      await ui.click("Thực hiện: Tách PDF");
      const error = await ui.waitText('[data-testid="error-panel"]', "", 30000);
      assert.equal(error, "Chưa nhập khoảng trang hợp lệ (ví dụ: 1-3, 4-6)");
    },
  },
  {
    tool: "compress",
    async after(ui) {
      await ui.click("Thực hiện: Nén PDF");
      await ui.waitText('[data-testid="result-panel"]', "Đã nén PDF thành công!", 120000);
    },
  },
  { tool: "watermark" },
  { tool: "organize" },
  { tool: "metadata" },
  { tool: "merge" },
];

const dir = tempDir("pelvaro-e2e-cycle-");
const OUT = join(dir, "out");
mkdirSync(OUT);
const source = textPdf(dir, "nguon.pdf", PAGES);
// A file of its own for every step, so that each draws its pages afresh instead of from the
// page's thumbnail cache.
const files = [];
for (let r = 0; r < ROUNDS; r++)
  for (const step of STEPS) {
    const f = join(dir, `v${r + 1}-${step.tool}.pdf`);
    copyFileSync(source, f);
    files.push(f);
  }
const answers = join(dir, "dialogs.json");
writeFileSync(answers, JSON.stringify([OUT, ...files.map((f) => [f])]));

let app, s, ui;
before(async () => {
  app = await launch({
    binary: appBinary,
    env: { PELVARO_TEST_DIALOG: answers, PELVARO_E2E_LOG: join(artifacts, "page-tools-cycle.log") },
  });
  s = app.session;
  ui = new PageUi(s);
  await s.waitFor(() => ui.count("[data-tool-id]"));
  await ui.chooseOutputFolder(OUT);
});
after(async () => app && (await app.quit()));

test(`${ROUNDS} rounds of tools, each drawing a ${PAGES}-page PDF, run on the web process they started on`, async () => {
  const first = webProcesses(app.pid());
  assert.equal(first.length, 1, `web processes: ${first}`);
  const started = Date.now();
  let step = 0;
  for (let r = 1; r <= ROUNDS; r++) {
    for (const st of STEPS) {
      const where = `round ${r}, ${st.tool}`;
      await ui.clickCss(`[data-tool-id="${st.tool}"]`);
      const drawn = await addPdfAndDrawPages(ui, PAGES).catch(async (e) => {
        await s.screenshot("page-tools-cycle-failed.png");
        throw new Error(`${where}: ${e.message}`);
      });
      assert.equal(drawn, PAGES, where);
      assert.match(await ui.text('[data-testid="file-row"]'), new RegExp(`v${r}-${st.tool}\\.pdf`), where);
      if (st.after) await st.after(ui);
      assert.equal(app.exitCode(), null, `the application ended at ${where}`);
      step++;
    }
  }
  console.log(`${step} tool switches with ${PAGES} pages drawn each, in ${((Date.now() - started) / 1000).toFixed(0)} s`);

  assert.deepEqual(webProcesses(app.pid()), first);
  assert.equal(await s.execute(`return document.querySelectorAll("[data-tool-id]").length`), 16);
  const names = threadNames(first[0]);
  assert.deepEqual(names.filter((n) => n.startsWith("SkiaGPU")), []);
  await s.screenshot("page-tools-cycle.png");
});
