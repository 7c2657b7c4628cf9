// What is typed is what runs, and one run keeps all its outputs: three Office documents of one
// stem become three PDFs; an empty range field writes nothing; a cleared page count's 1 gives way
// to the next digit.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { artifacts, launch } from "./lib/webdriver.mjs";
import { appBinary, tempDir } from "./lib/fixtures.mjs";
import { KEY, PageUi } from "./lib/page_ui.mjs";
import { docxFile, listDir, pdfInfo, pdfText, textPdf } from "./lib/page_files.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const dir = tempDir("pelvaro-e2e-fields-");
const OUT = join(dir, "out");
mkdirSync(OUT);

// Three documents named baocao, each with a line of its own.
const DOCX = docxFile(dir, "baocao", "BAOCAO WORD DOCX");
const odtSource = join(dir, "odt");
mkdirSync(odtSource);
writeFileSync(join(odtSource, "baocao.txt"), "BAOCAO OPEN ODT\n");
const converted = spawnSync(
  "soffice",
  [`-env:UserInstallation=file://${join(dir, "lo-profile")}`, "--headless", "--convert-to", "odt", "--outdir", dir,
    join(odtSource, "baocao.txt")],
  { encoding: "utf8", timeout: 120000 },
);
if (converted.status !== 0) throw new Error(`LibreOffice failed: ${converted.stderr}`);
const ODT = join(dir, "baocao.odt");
const RTF = join(dir, "baocao.rtf");
writeFileSync(RTF, "{\\rtf1 BAOCAO RICH RTF}\n");
const NINE = textPdf(dir, "chin.pdf", 9);

const answers = join(dir, "dialogs.json");
writeFileSync(answers, JSON.stringify([OUT, [DOCX, ODT, RTF], [NINE]]));

let app, s, ui;
before(async () => {
  app = await launch({ binary: appBinary, env: { PELVARO_TEST_DIALOG: answers, PELVARO_E2E_LOG: join(artifacts, "page-fields.log") } });
  s = app.session;
  ui = new PageUi(s);
  await s.waitFor(() => ui.count("[data-tool-id]"));
  await ui.chooseOutputFolder(OUT);
});
after(async () => app && (await app.quit()));

async function chooseFiles(toolId, count) {
  await ui.clickCss(`[data-tool-id="${toolId}"]`);
  await ui.click("Chọn tệp từ máy tính");
  await s.waitFor(async () => (await ui.count('[data-testid="file-row"]')) === count);
}

// Starts the run and answers its result and error texts once the progress panel is gone.
async function run(toolName, timeout = 240000) {
  await ui.click("Thực hiện: " + toolName);
  return s.waitFor(
    async () => {
      if (await s.execute(`return !!document.querySelector('[role="status"]')`)) return null;
      const result = await ui.text('[data-testid="result-panel"] span');
      const error = await s.execute(
        `const e = document.querySelector('[data-testid="error-panel"] .whitespace-pre-wrap'); return e ? e.textContent : null;`,
      );
      return result !== null || error !== null ? { result, error } : null;
    },
    { timeout, interval: 500 },
  );
}
const listed = () =>
  s.execute(`return [...document.querySelectorAll('[data-testid="result-panel"] button[title]')].map((b) => [b.textContent.trim(), b.title])`);

test("Word > PDF with three documents of one stem writes and lists three PDFs", async () => {
  await chooseFiles("word_to_pdf", 3);
  const outcome = await run("Word > PDF");
  assert.deepEqual(outcome, { result: "Đã chuyển đổi 3 tài liệu Office sang PDF!", error: null });
  const names = ["baocao.pdf", "baocao_1.pdf", "baocao_2.pdf"];
  assert.deepEqual(await listed(), names.map((n, i) => ["Mở tệp #" + (i + 1), join(OUT, n)]));
  assert.deepEqual(listDir(OUT), names);
  assert.deepEqual(names.map((n) => pdfText(join(OUT, n)).trim()), ["BAOCAO WORD DOCX", "BAOCAO OPEN ODT", "BAOCAO RICH RTF"]);
});

test("split: an empty range field, typed into or not, writes nothing", async () => {
  await ui.click("Xóa tất cả");
  await chooseFiles("split", 1);
  await ui.waitText('[data-testid="file-row"]', "9 trang");
  await ui.click("Theo khoảng trang", { partial: true });
  const field = await s.waitFor(() => ui.field("Ví dụ: 1-3, 5, 7-10"));
  const before = listDir(OUT);
  for (const typed of [null, "2"]) {
    if (typed !== null) {
      await ui.type(field, typed);
      await ui.type(field, "");
    }
    assert.equal(await s.execute(`return arguments[0].value`, { [ELEMENT]: field }), "");
    const outcome = await run("Tách PDF");
    assert.deepEqual(outcome, { result: null, error: "Chưa nhập khoảng trang hợp lệ (ví dụ: 1-3, 4-6)" }, `typed ${typed}`);
    assert.deepEqual(listDir(OUT), before, `typed ${typed}`);
  }
});

test("split: select-all, 5, Backspace, 4 makes pieces of 4 pages", async () => {
  await ui.click("Chia theo số trang", { partial: true });
  const field = await s.waitFor(() => ui.control("Số trang trên mỗi file:"));
  const value = () => s.execute(`return arguments[0].value`, { [ELEMENT]: field });
  await ui.type(field, "5");
  assert.equal(await value(), "5");
  // One key action, as fast as keys come: Backspace shows 1, and the 4 replaces it.
  await ui.keys(KEY.backspace, "4");
  assert.equal(await value(), "4");
  const outcome = await run("Tách PDF");
  assert.deepEqual(outcome, { result: "Đã tách thành công thành 3 tệp PDF!", error: null });
  const outs = (await listed()).map(([, path]) => path);
  assert.deepEqual(outs, ["1-4", "5-8", "9-9"].map((r, i) => join(OUT, `chin_chunk_0${i + 1}_pages_${r}.pdf`)));
  assert.deepEqual(outs.map((o) => pdfInfo(o).pages), [4, 4, 1]);
  assert.match(pdfText(outs[1], 1), /CHIN PAGE 5/);
});
