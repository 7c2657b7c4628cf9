// Full tool runs in the real window with real files: each tool family writes its files, shows
// its result panel and lands in the history; failures show the native text unchanged; the
// previews and the viewer draw the pages; quick repeated input does no harm.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { artifacts, launch } from "./lib/webdriver.mjs";
import { appBinary, invokeCli, tempDir } from "./lib/fixtures.mjs";
import { KEY, PageUi, quiet, shot } from "./lib/page_ui.mjs";
import { docxFile, pageImage, pdfInfo, pdfText, scannedPdf, textPdf } from "./lib/page_files.mjs";

const dir = tempDir("pelvaro-e2e-runs-");
const OUT = join(dir, "ket qua");
mkdirSync(OUT);
const ALPHA = textPdf(dir, "alpha.pdf", 5);
const BETA = textPdf(dir, "beta.pdf", 3);
const BIG = textPdf(dir, "big.pdf", 13);
const PNG = pageImage(ALPHA, join(dir, "anh-mot"), "png");
const JPG = pageImage(BETA, join(dir, "anh-hai"), "jpeg");
const DOCX = docxFile(dir, "ghi-chu", "Biên bản họp nhóm Pelvaro\nNoi dung kiem tra chuyen doi");
const SCAN = scannedPdf(dir, "scan.pdf", ["PELVARO RECOGNITION CHECK", "", "Hello scanned world"]);
const DAMAGED = join(dir, "hong.pdf");
writeFileSync(DAMAGED, "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >>\nthis is not a PDF body\n");

const name = (p) => p.slice(p.lastIndexOf("/") + 1);
const pages = (p) => pdfInfo(p).pages;

// One row per run: the tool, the files its dialog answers, what to set before running, and
// what the outputs must hold.
const RUNS = [
  {
    tool: "merge",
    toolName: "Gộp PDF",
    files: [ALPHA, BETA],
    async setup(ui) {
      const field = await ui.s.waitFor(() => ui.field("Tất cả (VD: 1-5)", { css: '[data-testid="file-row"]', index: 0 }));
      await ui.type(field, "2-3");
      // Both rows draw their first page and their page grids (5 and 3 pages).
      await quiet(ui.s);
      assert.equal(await ui.count('[data-testid="thumb"] img[src^="data:image/jpeg"]'), 2 + 5 + 3);
      await shot(ui.s, "page-workspace-files.png");
    },
    message: "Đã gộp thành công 2 tệp PDF!",
    check([out]) {
      assert.match(name(out), /^Gop_ZAE_\d{6}\.pdf$/);
      assert.equal(pages(out), 5);
      assert.deepEqual([1, 2, 3, 5].map((p) => pdfText(out, p).split("\n")[0].trim()),
        ["ALPHA PAGE 2", "ALPHA PAGE 3", "BETA PAGE 1", "BETA PAGE 3"]);
    },
    shot: "page-run-result.png",
  },
  {
    tool: "split",
    toolName: "Tách PDF",
    files: [ALPHA],
    async setup(ui) {
      await ui.click("Theo khoảng trang", { partial: true });
      await ui.type(await ui.s.waitFor(() => ui.field("Ví dụ: 1-3, 5, 7-10")), "1-2, 4");
    },
    message: "Đã tách thành công thành 2 tệp PDF!",
    check(outs) {
      assert.deepEqual(outs.map(name), ["alpha_part1_1-2.pdf", "alpha_part2_4.pdf"]);
      assert.deepEqual(outs.map(pages), [2, 1]);
      assert.match(pdfText(outs[1]), /ALPHA PAGE 4/);
    },
  },
  {
    tool: "organize",
    toolName: "Chỉnh sửa trang",
    files: [BETA],
    async setup(ui) {
      const card = (index) => ({ css: '[data-testid="page-card"]', index });
      await ui.s.waitFor(async () => (await ui.count('[data-testid="page-card"]')) === 3);
      await ui.click("Xoay 90° cùng chiều kim đồng hồ", { scope: card(0) });
      await ui.click("Xóa trang", { scope: card(1) });
      await ui.click("Nhân bản trang này", { scope: card(2) });
      await ui.click("Chèn trang trắng");
      await ui.click("Nén Nhẹ (~20-30%)", { partial: true });
      assert.deepEqual(await ui.texts('[data-testid="page-label"]'),
        ["Trang gốc 1 (90°)", "Trang gốc 2", "Trang gốc 3", "Trang gốc 3", "Trang trắng"]);
      await ui.waitText("main", "Danh sách các trang tài liệu (4 trang được giữ");
      // The editor's thumbnails draw (the blank page is a card of its own).
      await ui.s.waitFor(async () => (await ui.count('[data-testid="page-card"] img[src^="data:image/jpeg"]')) === 4, { timeout: 20000 });
      await ui.s.execute(`document.querySelector('[data-testid="page-card"]').closest("ul").scrollIntoView({ block: "center" })`);
      await shot(ui.s, "page-editor.png");
    },
    message: /^Đã chỉnh sửa trang & nén PDF thành công! Dung lượng: \d+\.\d\d MB → \d+\.\d\d MB \(Tiết kiệm -?\d+\.\d%\)\.$/,
    check([out]) {
      assert.equal(name(out), "beta_da_chinh_sua_va_nen.pdf");
      const info = pdfInfo(out);
      assert.deepEqual([info.pages, info.rotations], [4, [90, 0, 0, 0]]);
      assert.deepEqual([1, 2, 3, 4].map((p) => pdfText(out, p).trim().split("\n")[0].trim()),
        ["BETA PAGE 1", "BETA PAGE 3", "BETA PAGE 3", ""]);
    },
  },
  {
    tool: "compress",
    toolName: "Nén PDF",
    files: [ALPHA],
    message: /^Đã nén PDF thành công! Dung lượng: \d+\.\d\d MB → \d+\.\d\d MB \(Tiết kiệm -?\d+\.\d%\)\.$/,
    check([out]) {
      assert.equal(name(out), "alpha_nen.pdf");
      assert.equal(pages(out), 5);
      assert.match(pdfText(out, 5), /ALPHA PAGE 5/);
    },
  },
  {
    tool: "watermark",
    toolName: "Sửa chữ & Dấu",
    files: [ALPHA],
    async setup(ui) {
      await ui.type(await ui.s.waitFor(() => ui.field("Ví dụ: BẢN QUYỀN - PELVARO")), "BẢN QUYỀN");
    },
    message: "Đã chèn dấu watermark và số trang thành công!",
    check([out]) {
      assert.equal(name(out), "alpha_watermark.pdf");
      // The stamp follows the page's own text: the watermark, then the page number.
      assert.match(pdfText(out, 2, "raw").replace(/\s+/g, ""), /ALPHAPAGE2.*line45ofpage2BẢNQUYỀNTrang2\/5$/);
    },
  },
  {
    tool: "image_to_pdf",
    toolName: "Ảnh > PDF",
    files: [PNG, JPG],
    message: "Đã chuyển đổi 2 ảnh sang PDF thành công!",
    check([out]) {
      assert.match(name(out), /^Bo_anh_\d{6}\.pdf$/);
      assert.equal(pages(out), 2);
    },
  },
  {
    tool: "metadata",
    toolName: "Thông tin & Metadata",
    files: [ALPHA],
    async setup(ui) {
      await ui.type(await ui.s.waitFor(() => ui.field("Nhập tiêu đề tài liệu mới...")), "Báo cáo quý 3");
      await ui.type(await ui.field("Tên tác giả hoặc cơ quan ban hành..."), "Nhóm Pelvaro");
    },
    message: "Đã cập nhật thông tin metadata của tài liệu!",
    check([out]) {
      assert.equal(name(out), "alpha_metadata.pdf");
      const info = pdfInfo(out);
      assert.deepEqual([info.Title, info.Author, info.Creator, info.pages], ["Báo cáo quý 3", "Nhóm Pelvaro", "Pelvaro", 5]);
    },
  },
  {
    tool: "word_to_pdf",
    toolName: "Word > PDF",
    files: [DOCX],
    message: "Đã chuyển đổi 1 tài liệu Office sang PDF!",
    check([out]) {
      assert.equal(name(out), "ghi-chu.pdf");
      assert.match(pdfText(out), /Biên bản họp nhóm Pelvaro/);
    },
  },
  {
    tool: "pdf_to_word",
    toolName: "PDF > Word",
    files: [BETA],
    message: "Đã chuyển đổi PDF sang tệp Word (.docx) thành công!",
    check([out]) {
      assert.equal(name(out), "beta.docx");
      assert.equal(readFileSync(out).subarray(0, 2).toString("latin1"), "PK");
    },
  },
  {
    tool: "ocr",
    toolName: "OCR Ký tự",
    files: [SCAN],
    async setup(ui) {
      await ui.select(await ui.s.waitFor(() => ui.control("Ngôn ngữ nhận dạng:")), "vie+eng");
    },
    message: "Đã nhận dạng văn bản tiếng Việt thành công!",
    check([out]) {
      assert.equal(name(out), "scan_ocr.pdf");
      assert.equal(pdfText(SCAN).trim(), "");
      assert.match(pdfText(out), /RECOGNITION CHECK/);
    },
  },
  { tool: "pdf_to_image", toolName: "PDF > Ảnh", files: [ALPHA], error: "Chức năng đang được tích hợp thêm." },
  { tool: "security", toolName: "Bảo mật & Mở khóa", files: [ALPHA], error: "Chức năng đang được tích hợp thêm." },
];

// The canned answers, in the order the page opens its dialogs.
const answers = join(dir, "dialogs.json");
writeFileSync(answers, JSON.stringify([OUT, ...RUNS.map((r) => r.files), [DAMAGED], [BIG], [ALPHA]]));

let app, s, ui;
const history = []; // [toolName, status] of every recorded run, oldest first
before(async () => {
  // The program's own output goes next to the artifacts, for a failed run's post-mortem.
  app = await launch({ binary: appBinary, env: { PELVARO_TEST_DIALOG: answers, PELVARO_E2E_LOG: join(artifacts, "page-runs.log") } });
  s = app.session;
  ui = new PageUi(s);
  await s.waitFor(() => ui.count("[data-tool-id]"));
  await ui.chooseOutputFolder(OUT);
});
after(async () => app && (await app.quit()));

async function chooseFiles(toolId, files) {
  await ui.clickCss(`[data-tool-id="${toolId}"]`);
  if (await ui.count('[data-testid="file-row"]')) await ui.click("Xóa tất cả");
  await ui.click("Chọn tệp từ máy tính");
  await s.waitFor(async () => (await ui.count('[data-testid="file-row"]')) === files.length);
  // PDF rows settle once their page count is in.
  const pdfs = files.filter((f) => f.endsWith(".pdf")).length;
  await s.waitFor(async () => (await ui.texts('[data-testid="file-row"]')).filter((t) => /\d+ trang/.test(t)).length >= pdfs);
}

// Starts the run and waits for its outcome panel; answers the result and error texts.
async function run(toolName, timeout = 180000) {
  await ui.click("Thực hiện: " + toolName);
  return waitOutcome(timeout);
}
async function waitOutcome(timeout = 180000) {
  return s.waitFor(
    async () => {
      // While an engine child starts, the web view can miss one script round trip; the next poll
      // asks again.
      try {
        return await outcomeNow();
      } catch (e) {
        if (/invalid session/.test(String(e))) throw e;
        console.log("poll failed:", String(e));
        return null;
      }
    },
    { timeout, interval: 500 },
  );
}
async function outcomeNow() {
  const busy = await s.execute(`return !!document.querySelector('[role="status"]')`);
  if (busy) return null;
  const result = await ui.text('[data-testid="result-panel"]');
  const error = await s.execute(`const e = document.querySelector('[data-testid="error-panel"] .whitespace-pre-wrap'); return e ? e.textContent : null;`);
  return result !== null || error !== null ? { result, error } : null;
}
const resultOutputs = () =>
  s.execute(`return [...document.querySelectorAll('[data-testid="result-panel"] button[title]')].map((b) => [b.textContent.trim(), b.title])`);

test("every tool family runs to its result panel and writes its files", async () => {
  for (const r of RUNS) {
    await chooseFiles(r.tool, r.files);
    if (r.setup) await r.setup(ui);
    const outcome = await run(r.toolName);
    if (r.error) {
      assert.deepEqual(outcome, { result: null, error: r.error }, r.tool);
      history.push([r.toolName, "Thất bại"]);
      continue;
    }
    assert.equal(outcome.error, null, `${r.tool}: ${outcome.error}`);
    const message = await ui.text('[data-testid="result-panel"] span');
    if (r.message instanceof RegExp) assert.match(message, r.message, r.tool);
    else assert.equal(message, r.message, r.tool);
    const buttons = await resultOutputs();
    const outs = buttons.map(([, path]) => path);
    assert.deepEqual(buttons.map(([label]) => label), outs.map((_, i) => "Mở tệp #" + (i + 1)), r.tool);
    assert.ok(await ui.button("Mở thư mục chứa kết quả", { scope: '[data-testid="result-panel"]' }), r.tool);
    for (const o of outs) {
      assert.ok(o.startsWith(OUT + "/"), `${r.tool}: ${o} is in the output folder`);
      assert.ok(existsSync(o), `${r.tool}: ${o} exists`);
    }
    r.check(outs);
    if (r.shot) {
      await s.execute(`document.querySelector('[data-testid="result-panel"]').scrollIntoView({ block: "center" })`);
      await shot(s, r.shot);
    }
    history.push([r.toolName, "Hoàn thành"]);
  }
});

test("a damaged PDF lists without a page count and its failed run shows the native text", async () => {
  await ui.clickCss('[data-tool-id="compress"]');
  await ui.click("Xóa tất cả");
  await ui.click("Chọn tệp từ máy tính");
  // Its thumbnail gives up (the bytes were read and refused); the row never gets a page count.
  await s.waitFor(() => ui.text('[data-testid="file-row"] [data-testid="thumb"]').then((t) => t === "P.1"), { timeout: 15000 });
  const row = await ui.text('[data-testid="file-row"]');
  assert.match(row, /hong\.pdf/);
  assert.doesNotMatch(row, /\d+ trang/);

  const outcome = await run("Nén PDF");
  const native = invokeCli(join(dir, "check.db"), "cmd_compress_pdf", {
    file: DAMAGED, level: "medium", stripMetadata: true, outputPath: join(OUT, "hong_nen.pdf"),
  });
  assert.ok(native.err, "the command itself fails");
  assert.deepEqual(outcome, { result: null, error: native.err });
  const colour = await s.execute(`return getComputedStyle(document.querySelector('[data-testid="error-panel"] p')).color`);
  assert.equal(colour, "rgb(239, 68, 68)");
  history.push(["Nén PDF", "Thất bại", native.err]);
});

test("thumbnails draw, and the viewer pages, zooms and rotates without losing key presses", async () => {
  await ui.clickCss('[data-tool-id="split"]');
  await ui.click("Xóa tất cả");
  await ui.click("Chọn tệp từ máy tính");
  await ui.waitText('[data-testid="file-row"]', "13 trang");
  const grid = '[data-testid="page-grid"]';
  await s.waitFor(async () => (await ui.count(`${grid} img[src^="data:image/jpeg"]`)) === 12, { timeout: 20000 });
  await ui.click("Xem toàn bộ 13 trang");
  await s.waitFor(async () => (await ui.count(`${grid} img[src^="data:image/jpeg"]`)) === 13, { timeout: 20000 });
  // The first-page thumbnail of the row draws too.
  assert.equal(await ui.count('[data-testid="file-row"] > div:first-child img[src^="data:image/jpeg"]'), 1);

  // Page 2 of the grid opens the viewer there.
  await ui.clickCss(`${grid} figure:nth-of-type(2) [data-testid="thumb"]`);
  await ui.waitText('[data-testid="viewer-page"]', "Trang 2 / 13");
  const canvas = () => s.execute(`const c = document.querySelector('[data-testid="viewer-canvas"]'); const r = c.getBoundingClientRect(); return { w: Math.round(r.width), h: Math.round(r.height) }`);
  await s.waitFor(async () => (await canvas()).w > 600);
  const flat = await canvas();

  await ui.keys(...Array(10).fill(KEY.right));
  await ui.waitText('[data-testid="viewer-page"]', "Trang 12 / 13");
  await ui.settle(500);
  assert.equal(await ui.text('[data-testid="viewer-page"]'), "Trang 12 / 13");
  assert.equal(await ui.count('[data-testid="viewer-error"]'), 0);
  await ui.keys(KEY.right, KEY.right, KEY.right);
  await ui.waitText('[data-testid="viewer-page"]', "Trang 13 / 13");

  await ui.click("Phóng to");
  await ui.waitText('[data-testid="viewer-zoom"]', "125%");
  await s.waitFor(async () => (await canvas()).w === Math.ceil(flat.w * 1.25) || Math.abs((await canvas()).w - flat.w * 1.25) <= 2);
  await ui.click("Xoay trang 90°");
  await s.waitFor(async () => {
    const c = await canvas();
    return Math.abs(c.h - flat.w * 1.25) <= 2 && Math.abs(c.w - flat.h * 1.25) <= 2;
  });
  await ui.settle(300);
  assert.equal(await ui.count('[data-testid="viewer-error"]'), 0);
  await shot(s, "page-viewer.png");
  await ui.click("Đóng (Esc)");
  await s.waitFor(async () => (await ui.dialogs()).length === 0);
});

test("two quick presses of the run button start one run", async () => {
  await ui.clickCss('[data-tool-id="compress"]');
  await ui.click("Xóa tất cả");
  await ui.click("Chọn tệp từ máy tính");
  await ui.waitText('[data-testid="file-row"]', "5 trang");
  const badge = async () => Number((await ui.text("[data-history-badge]")) ?? 0);
  const before = await badge();
  await ui.rapidClicks(await ui.waitButton("Thực hiện: Nén PDF"), 2);
  const outcome = await waitOutcome();
  assert.equal(outcome.error, null);
  await ui.settle(1000);
  assert.equal(await badge(), before + 1);
  history.push(["Nén PDF", "Hoàn thành"]);
});

test("the history lists every run, newest first, and clearing empties it", async () => {
  await ui.click("Lịch sử tác vụ", { scope: "header" });
  await s.waitFor(async () => (await ui.dialogs()).includes("Lịch sử tác vụ"));
  const cards = await s.execute(`
    return [...document.querySelectorAll('[data-testid="task-card"]')].map((c) => ({
      text: c.textContent.replace(/\\s+/g, " ").trim(),
      outputs: [...c.querySelectorAll("button")].map((b) => b.textContent.trim()),
    }))`);
  const want = [...history].reverse();
  assert.equal(cards.length, want.length);
  want.forEach(([toolName, status, error], i) => {
    const c = cards[i];
    assert.ok(c.text.startsWith(toolName), `card ${i}: ${c.text}`);
    assert.match(c.text, new RegExp(status), `card ${i}`);
    assert.doesNotMatch(c.text, new RegExp(status === "Thất bại" ? "Hoàn thành" : "Thất bại"), `card ${i}`);
    if (status === "Thất bại") {
      assert.deepEqual(c.outputs, [], `card ${i}`);
      assert.doesNotMatch(c.text, /Kết quả:/);
      if (error) assert.ok(c.text.includes("Lỗi: " + error.replace(/\s+/g, " ").trim()), `card ${i}`);
    } else {
      assert.match(c.text, /Kết quả:/, `card ${i}`);
      assert.ok(c.outputs.length > 0, `card ${i}`);
    }
  });
  // The merge card names its output file.
  const merge = cards[want.findIndex(([t]) => t === "Gộp PDF")];
  assert.match(merge.outputs[0], /^Gop_ZAE_\d{6}\.pdf$/);
  assert.match(await ui.text('[role="dialog"]'), new RegExp(`\\(${want.length} bản ghi\\)`));
  await shot(s, "page-history.png");

  await ui.click("Xóa lịch sử", { scope: '[role="dialog"]' });
  await ui.waitText('[role="dialog"]', "Chưa có tác vụ nào được thực hiện");
  assert.equal(await ui.count('[data-testid="task-card"]'), 0);
  assert.equal(await ui.button("Xóa lịch sử", { scope: '[role="dialog"]' }), null);
  assert.equal(await ui.count("[data-history-badge]"), 0);
  const stored = await s.run(`return await window.__PELVARO__.invoke("cmd_get_tasks", { limit: 50 })`);
  assert.deepEqual(stored, { ok: [] });
  await ui.click("Đóng", { scope: '[role="dialog"]' });
});
