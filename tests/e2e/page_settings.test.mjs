// The settings dialog in the real window: what "Lưu cài đặt" stores survives a restart of the
// application, what "Hủy" leaves is not stored, and the engine cards show the engines found.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launch } from "./lib/webdriver.mjs";
import { appBinary, tempDir } from "./lib/fixtures.mjs";
import { PageUi, shot } from "./lib/page_ui.mjs";

const dir = tempDir("pelvaro-e2e-settings-");
const appdata = join(dir, "appdata");
const chosen = join(dir, "thư mục lưu");
mkdirSync(chosen);
const answers = join(dir, "dialogs.json");
writeFileSync(answers, JSON.stringify([chosen]));
const DIALOG = '[role="dialog"]';

let app;
after(async () => app && (await app.quit()));

async function start() {
  app = await launch({ binary: appBinary, env: { LOCALAPPDATA: appdata, PELVARO_TEST_DIALOG: answers } });
  const ui = new PageUi(app.session);
  await app.session.waitFor(() => ui.count("[data-tool-id]"));
  return ui;
}
async function openSettings(ui) {
  await ui.click("Cài đặt hệ thống", { scope: "header" });
  await ui.s.waitFor(async () => (await ui.dialogs()).includes("Cài đặt ứng dụng"));
}
const fieldValue = (ui, css) => ui.s.execute(`return document.querySelector(arguments[0]).value`, css);
const pressed = (ui) =>
  ui.s.execute(`return [...document.querySelectorAll('${DIALOG} button[aria-pressed="true"]')].map((b) => b.textContent.trim())`);
const LO_HINT = "Đường dẫn soffice.exe tùy chỉnh (nếu cài ở thư mục riêng)...";
const TESS_HINT = "Đường dẫn tesseract.exe tùy chỉnh...";
const LO = `input[placeholder="${LO_HINT}"]`;
const TESS = `input[placeholder="${TESS_HINT}"]`;

test("saved settings survive a restart; cancelled edits are not stored", async () => {
  let ui = await start();
  const s = ui.s;
  const initialDir = await ui.text('[data-testid="output-dir"]');
  await openSettings(ui);
  // The engines of this machine are found.
  await ui.waitText(DIALOG, "Đã sẵn sàng");
  const cards = await ui.text(DIALOG);
  assert.match(cards, /LibreOffice \(Mã nguồn mở bổ trợ\)\s*Đã sẵn sàng/);
  assert.match(cards, /Tesseract OCR \(Nhận dạng văn bản\)\s*Đã sẵn sàng/);
  assert.match(cards, /Microsoft Office \(Word, Excel, PowerPoint\)\s*Chưa phát hiện/);

  await ui.click("Chọn thư mục", { scope: DIALOG });
  await s.waitFor(async () => (await fieldValue(ui, "#settings-output-dir")) === chosen);
  await ui.click("Hỏi xác nhận", { scope: DIALOG });
  await ui.type(await ui.field(LO_HINT, DIALOG), "/usr/bin/soffice");
  assert.deepEqual(await pressed(ui), ["Hỏi xác nhận"]);
  await ui.settle(500);
  await shot(s, "page-settings.png");
  await ui.click("Lưu cài đặt", { scope: DIALOG });
  await s.waitFor(async () => (await ui.dialogs()).length === 0);

  // An edit closed with "Hủy" stays in the page but is not stored.
  await openSettings(ui);
  await ui.type(await ui.field(TESS_HINT, DIALOG), "/nowhere/tesseract");
  await ui.click("Hủy", { scope: DIALOG });
  const stored = await s.waitFor(async () => {
    const r = await s.run(`return await window.__PELVARO__.invoke("cmd_get_settings")`);
    return r.ok?.duplicateAction === "ask" ? r.ok : null;
  });
  assert.equal(stored.defaultOutputDir, chosen);
  assert.equal(stored.libreOfficePath, "/usr/bin/soffice");
  assert.equal("tesseractPath" in stored, false);
  // The running page keeps its output folder until the next start.
  assert.equal(await ui.text('[data-testid="output-dir"]'), initialDir);
  await app.quit();
  app = null;

  ui = await start();
  await ui.waitText('[data-testid="output-dir"]', chosen);
  await openSettings(ui);
  assert.equal(await fieldValue(ui, "#settings-output-dir"), chosen);
  assert.equal(await fieldValue(ui, `${DIALOG} ${LO}`), "/usr/bin/soffice");
  assert.equal(await fieldValue(ui, `${DIALOG} ${TESS}`), "");
  assert.deepEqual(await pressed(ui), ["Hỏi xác nhận"]);
  await ui.click("Đóng", { scope: DIALOG });
});
