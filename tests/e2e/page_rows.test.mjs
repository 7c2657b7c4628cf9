// File rows in the real window settle for every kind of file: the size the shell read for files
// from the dialog and from a drop, a damaged PDF without pages and with its failure as tooltip,
// and a dropped image counted in its run's record. A split that writes nothing is a failure.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { statSync, writeFileSync } from "node:fs";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { launch } from "./lib/webdriver.mjs";
import { appBinary, invokeCli, tempDir } from "./lib/fixtures.mjs";
import { PageUi } from "./lib/page_ui.mjs";
import { pageImage, textPdf } from "./lib/page_files.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const dir = tempDir("pelvaro-e2e-rows-");
const mib = (n) => (n / 1048576).toFixed(2) + " MB";

const GOOD = textPdf(dir, "ba trang.pdf", 3);
const DAMAGED = join(dir, "hỏng.pdf");
writeFileSync(DAMAGED, "%PDF-1.7\n" + "this is not a PDF body\n".repeat(14000));
// Rows show sizes only; the bytes need not be a real document.
const WORD = join(dir, "Biên bản.docx");
writeFileSync(WORD, Buffer.alloc(1572864, 7));
const SHEET = join(dir, "bang.xlsx");
writeFileSync(SHEET, Buffer.alloc(300000, 1));
const IMAGE = pageImage(GOOD, join(dir, "trang-mot"), "png", 72);

const answers = join(dir, "dialogs.json");
writeFileSync(answers, JSON.stringify([[DAMAGED, WORD, GOOD, SHEET], [GOOD]]));

let app, s, ui;
before(async () => {
  app = await launch({ binary: appBinary, env: { PELVARO_TEST_DIALOG: answers } });
  s = app.session;
  ui = new PageUi(s);
  await s.waitFor(() => ui.count("[data-tool-id]"));
});
after(async () => app && (await app.quit()));

const rows = () =>
  s.execute(`return [...document.querySelectorAll('[data-testid="file-row"]')].map((r) => ({
    name: r.querySelector("p[title]").textContent, text: r.textContent, tooltip: r.getAttribute("title") }));`);

async function pickTool(id) {
  await ui.clickCss(`[data-tool-id="${id}"]`);
  if (await ui.count('[data-testid="file-row"]')) await ui.click("Xóa tất cả");
}

// Drags files from outside onto the drop zone, as a user does from the file manager.
async function dropOnZone(...files) {
  const at = await s.execute(`const z = document.querySelector('[data-testid="drop-zone"]');
    z.scrollIntoView({ block: "center" });
    const r = z.getBoundingClientRect();
    return [screenX + (outerWidth - innerWidth) + r.left + r.width / 2, screenY + (outerHeight - innerHeight) + r.top + r.height / 2];`);
  const [x, y] = at.map(Math.round);
  const r = spawnSync(join(here, "lib/drag-files.py"), [String(x), String(y), ...files], { encoding: "utf8", timeout: 30000 });
  assert.equal(r.status, 0, r.stderr);
}

test("rows from the dialog settle: sizes for every kind, a damaged PDF without pages and with its failure", async () => {
  await pickTool("merge");
  await ui.click("Chọn tệp từ máy tính");
  await s.waitFor(async () => (await rows()).some((r) => /\d+ trang/.test(r.text)) && (await rows()).some((r) => r.tooltip));
  const got = await rows();
  const native = invokeCli(join(dir, "info.db"), "cmd_get_pdf_info", { path: DAMAGED });
  assert.ok(native.err, "the damaged file must fail to load");
  const good = invokeCli(join(dir, "info.db"), "cmd_get_pdf_info", { path: GOOD }).ok;
  const want = [
    { name: "hỏng.pdf", size: mib(statSync(DAMAGED).size), tooltip: native.err },
    { name: "Biên bản.docx", size: "1.50 MB", tooltip: null },
    { name: "ba trang.pdf", size: good.formattedSize + " • 3 trang", tooltip: null },
    { name: "bang.xlsx", size: "0.29 MB", tooltip: null },
  ];
  assert.deepEqual(got.map((r) => r.name), want.map((w) => w.name));
  for (const [i, w] of want.entries()) {
    assert.ok(got[i].text.includes(w.size), `${w.name}: ${got[i].text}`);
    assert.equal(got[i].tooltip, w.tooltip, w.name);
    assert.ok(!got[i].text.includes("Đang tải..."), `${w.name}: ${got[i].text}`);
  }
  assert.doesNotMatch(got[0].text, /• \d+ trang/);
});

test("a dropped Word file shows its size", async () => {
  await pickTool("word_to_pdf");
  await dropOnZone(WORD);
  await s.waitFor(async () => (await rows()).length === 1);
  const [row] = await rows();
  assert.equal(row.name, "Biên bản.docx");
  assert.match(row.text, /1\.50 MB/);
});

test("a dropped image shows its size and counts in the record of its run", async () => {
  await pickTool("image_to_pdf");
  await dropOnZone(IMAGE);
  await s.waitFor(async () => (await rows()).length === 1);
  const size = statSync(IMAGE).size;
  assert.match((await rows())[0].text, new RegExp(mib(size).replace(".", "\\.")));
  await ui.click("Thực hiện: Ảnh > PDF");
  await ui.waitText('[data-testid="result-panel"]', "Đã chuyển đổi 1 ảnh sang PDF thành công!", 60000);
  const task = await s.waitFor(async () => {
    const tasks = await s.run(`return await window.__PELVARO__.invoke("cmd_get_tasks", { limit: 50 })`);
    return tasks.ok?.find((t) => t.toolId === "image_to_pdf") ?? null;
  }, { timeout: 20000 });
  assert.deepEqual([task.toolId, task.status, task.inputSize], ["image_to_pdf", "completed", size]);
});

test("a split whose ranges all lie outside the document fails and is recorded as failed", async () => {
  await pickTool("split");
  await ui.click("Chọn tệp từ máy tính");
  await s.waitFor(async () => (await rows()).some((r) => /3 trang/.test(r.text)));
  await ui.click("Theo khoảng trang", { partial: true });
  await ui.type(await s.waitFor(() => ui.field("Ví dụ: 1-3, 5, 7-10")), "300-400");
  await ui.click("Thực hiện: Tách PDF");
  await ui.waitText('[data-testid="error-panel"]', "Chưa nhập khoảng trang hợp lệ (ví dụ: 1-3, 4-6)", 30000);
  assert.equal(await ui.count('[data-testid="result-panel"]'), 0);
  // The record is saved after the panel shows; start times have whole seconds, so the previous
  // run's record may sort either side of it.
  const last = await s.waitFor(async () => {
    const tasks = await s.run(`return await window.__PELVARO__.invoke("cmd_get_tasks", { limit: 50 })`);
    return tasks.ok?.find((t) => t.toolId === "split") ?? null;
  }, { timeout: 20000 });
  assert.deepEqual([last.toolId, last.status, last.errorMessage, last.outputFiles], [
    "split", "failed", "Chưa nhập khoảng trang hợp lệ (ví dụ: 1-3, 4-6)", [],
  ]);
  await ui.click("Lịch sử", { partial: true });
  await s.waitFor(async () => (await ui.texts('[data-testid="task-card"]')).length >= 2);
  const card = (await ui.texts('[data-testid="task-card"]')).find((c) => c.includes("Tách PDF"));
  assert.match(card, /Thất bại/);
  assert.doesNotMatch(card, /Hoàn thành/);
});
