// The page's frame in the real window: the tool grid's tabs and search, the four dialogs and how
// they close, the look of the main screen, and that the page stays inside the program.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch } from "./lib/webdriver.mjs";
import { appBinary } from "./lib/fixtures.mjs";
import { KEY, PAINT, PageUi, sameColour, shot } from "./lib/page_ui.mjs";

let app, s, ui;
before(async () => {
  app = await launch({ binary: appBinary });
  s = app.session;
  ui = new PageUi(s);
  await s.waitFor(() => ui.count("[data-tool-id]"));
});
after(async () => app && (await app.quit()));

const ALL = [
  "merge", "organize", "watermark", "word_to_pdf", "ppt_to_pdf", "excel_to_pdf", "image_to_pdf", "pdf_to_word",
  "pdf_to_ppt", "pdf_to_excel", "pdf_to_image", "split", "compress", "security", "ocr", "metadata",
];
const shownTools = () => s.execute(`return [...document.querySelectorAll("[data-tool-id]")].map((e) => e.dataset.toolId)`);

test("the tabs and the search filter the grid, and a card selects its tool", async () => {
  const search = await ui.field("Tìm kiếm công cụ PDF...");
  const cases = [
    { tab: "all", text: "", want: ALL },
    { tab: "all", text: "pdf", want: ALL.filter((id) => id !== "metadata") },
    { tab: "all", text: "gộp", want: ["merge"] },
    { tab: "all", text: "gop", want: [] },
    { tab: "all", text: "Word", want: ["word_to_pdf", "pdf_to_word"] },
    { tab: "organize", text: "", want: ["merge", "organize", "split", "compress"] },
    { tab: "convert", text: "excel", want: ["excel_to_pdf", "pdf_to_excel"] },
    { tab: "edit", text: "", want: ["watermark", "metadata"] },
    { tab: "security", text: "pdf", want: ["security"] },
    { tab: "security", text: "nén", want: [] },
    { tab: "ocr", text: "", want: ["ocr"] },
  ];
  for (const c of cases) {
    await ui.clickCss(`[data-tab="${c.tab}"]`);
    await ui.type(search, c.text);
    await s.waitFor(async () => JSON.stringify(await shownTools()) === JSON.stringify(c.want), { timeout: 3000 }).catch(() => {});
    assert.deepEqual(await shownTools(), c.want, `tab ${c.tab}, search "${c.text}"`);
    const active = await s.execute(`return [...document.querySelectorAll('[data-tab][aria-selected="true"]')].map((e) => e.dataset.tab)`);
    assert.deepEqual(active, [c.tab]);
  }

  // The clear button empties the search; the tab stays.
  await ui.type(search, "word");
  await ui.click("Xóa tìm kiếm");
  assert.equal(await s.execute(`return document.querySelector('input[placeholder="Tìm kiếm công cụ PDF..."]').value`), "");
  assert.deepEqual(await shownTools(), ["ocr"]);

  // A card selects its tool: the options heading and the run button follow; the selected card is
  // drawn in the violet gradient.
  await ui.clickCss('[data-tab="all"]');
  await ui.clickCss('[data-tool-id="compress"]');
  await ui.waitText("main", "Tùy chọn cấu hình: Nén PDF");
  assert.ok(await ui.button("Thực hiện: Nén PDF"));
  // Colours change over a transition, which runs slowly under Xvfb.
  await s.waitFor(() => s.execute(`return getComputedStyle(document.querySelector('[data-tool-id="compress"]')).color === "rgb(255, 255, 255)"`));
  const look = await s.execute(`
    const sel = getComputedStyle(document.querySelector('[data-tool-id="compress"]'));
    const other = getComputedStyle(document.querySelector('[data-tool-id="merge"]'));
    return { sel: sel.backgroundImage, other: other.backgroundImage, color: sel.color }`);
  assert.match(look.sel, /gradient.*rgb\(111, 78, 250\).*rgb\(88, 54, 219\)/);
  assert.equal(look.other, "none");
  assert.equal(look.color, "rgb(255, 255, 255)");
  await ui.clickCss('[data-tool-id="merge"]');
  await s.waitFor(() => s.execute(`return getComputedStyle(document.querySelector('[data-tool-id="compress"]')).color === "rgb(248, 250, 252)"`));
});

test("the main screen at 1150 × 780 keeps the palette", async () => {
  const rect = await s.getRect();
  assert.deepEqual([rect.width, rect.height], [1150, 780]);
  const look = await s.execute(`${PAINT}
    const css = (e) => getComputedStyle(e);
    const header = document.querySelector("header"), footer = document.querySelector("footer");
    // The top bar's tint and blur are drawn by a layer of their own behind its content.
    const headerBack = header.querySelector("[data-header-backdrop]");
    const activeTab = document.querySelector('[data-tab][aria-selected="true"]');
    const run = [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Thực hiện:"));
    return {
      colours: {
        page: paint(css(document.body).backgroundColor), text: paint(css(document.body).color),
        header: paint(css(headerBack).backgroundColor), headerBorder: paint(css(header).borderBottomColor),
        footer: paint(css(footer).backgroundColor), footerBorder: paint(css(footer).borderTopColor), footerText: paint(css(footer).color),
        activeTab: paint(css(activeTab).backgroundColor), run: paint(css(run).backgroundColor),
      },
      headerPosition: css(header).position,
      headerBlur: /blur/.test(css(headerBack).backdropFilter || css(headerBack).webkitBackdropFilter || ""),
      font: css(document.body).fontFamily.split(",")[0].replace(/"/g, "").trim(),
      fontReady: document.fonts.check('16px "Plus Jakarta Sans"'),
    }`);
  const want = {
    page: "rgb(13, 11, 24)",
    text: "rgb(248, 250, 252)",
    header: "rgba(15, 12, 30, 0.95)",
    headerBorder: "rgb(36, 30, 61)",
    footer: "rgb(14, 12, 28)",
    footerBorder: "rgb(35, 30, 68)",
    footerText: "rgb(130, 125, 159)",
    activeTab: "rgb(118, 87, 246)",
    run: "rgb(118, 87, 246)",
  };
  for (const [k, v] of Object.entries(want)) assert.ok(sameColour(look.colours[k], v), `${k}: ${look.colours[k]}, want ${v}`);
  assert.deepEqual([look.headerPosition, look.headerBlur, look.font, look.fontReady], ["sticky", true, "Plus Jakarta Sans", true]);
  assert.match(await ui.text("[data-brand]"), /Pelvaro.*Xử lý trên thiết bị.*Gộp • Chỉnh sửa • Chuyển đổi PDF/);
  await shot(s, "page-main.png");
});

// Each dialog, the buttons that open it and the buttons that close it.
const DIALOGS = [
  {
    name: "Lịch sử tác vụ",
    shot: "page-dialog-history.png",
    openers: [{ button: "Lịch sử tác vụ", scope: "header" }],
    closers: ["Đóng"],
  },
  {
    name: "Cài đặt ứng dụng",
    shot: "page-dialog-settings.png",
    openers: [{ button: "Cài đặt hệ thống", scope: "header" }],
    closers: ["Hủy", "Đóng"],
  },
  {
    name: "Hướng dẫn sử dụng Pelvaro",
    shot: "page-dialog-help.png",
    openers: [{ button: "Hướng dẫn sử dụng", scope: "header" }, { button: "Hướng Dẫn", scope: "footer" }],
    closers: ["Đã hiểu", "Đóng"],
  },
  {
    name: "Thông tin phần mềm",
    shot: "page-dialog-about.png",
    openers: [
      { css: "[data-brand]" },
      { button: "Thông tin phần mềm", scope: "header" },
      { css: "[data-footer-product]" },
      { button: "Ủng hộ", scope: "footer" },
    ],
    closers: ["Đóng"],
  },
];

test("each dialog opens from its buttons and closes only through its own buttons", async () => {
  for (const d of DIALOGS) {
    let pictured = false;
    for (const opener of d.openers) {
      for (const closer of d.closers) {
        if (opener.css) await ui.clickCss(opener.css);
        else await ui.click(opener.button, { scope: opener.scope });
        await s.waitFor(async () => (await ui.dialogs()).includes(d.name), { timeout: 3000 });
        // The backdrop and Escape leave it open.
        await ui.clickAt(6, 6);
        await ui.keys(KEY.escape);
        await ui.settle(200);
        assert.deepEqual(await ui.dialogs(), [d.name], `${d.name} after a backdrop click and Escape`);
        const look = await s.execute(`${PAINT}
          const b = document.querySelector("[data-modal-backdrop]"), p = b.querySelector('[role="dialog"]');
          const cs = getComputedStyle(b), ps = getComputedStyle(p);
          return { backdrop: paint(cs.backgroundColor), blur: /blur/.test(cs.backdropFilter || cs.webkitBackdropFilter || ""),
                   z: Number(cs.zIndex), panel: paint(ps.backgroundColor), border: paint(ps.borderTopColor), radius: ps.borderTopLeftRadius }`);
        const colours = { backdrop: "rgba(0, 0, 0, 0.8)", panel: "rgb(20, 17, 38)", border: "rgb(45, 38, 86)" };
        for (const [k, v] of Object.entries(colours)) assert.ok(sameColour(look[k], v), `${d.name} ${k}: ${look[k]}`);
        assert.deepEqual([look.blur, look.z > 10, look.radius], [true, true, "16px"], d.name);
        if (!pictured) {
          await shot(s, d.shot);
          pictured = true;
        }
        await ui.click(closer, { scope: '[role="dialog"]' });
        await s.waitFor(async () => (await ui.dialogs()).length === 0, { timeout: 3000 });
      }
    }
  }
});

test("the page makes no request outside the program", async () => {
  // Everything the page loaded, fonts and the pdf.js worker included, came from its own origin.
  const seen = await s.execute(`
    const urls = performance.getEntriesByType("resource").map((e) => e.name);
    urls.push(location.href);
    for (const e of document.querySelectorAll("[src], link[href]")) urls.push(e.src || e.href);
    for (const sheet of document.styleSheets) {
      let rules = []; try { rules = [...sheet.cssRules]; } catch (_) { urls.push("unreadable:" + sheet.href); }
      for (const r of rules) for (const m of (r.cssText.match(/url\\(([^)]*)\\)/g) || [])) urls.push(new URL(m.slice(4, -1).replace(/["']/g, ""), document.baseURI).href);
    }
    return urls;`);
  const outside = seen.filter((u) => !/^(pelvaro:\/\/localhost\/|pelvaro-ipc:|data:|blob:)/.test(u));
  assert.deepEqual(outside, []);
  assert.ok(seen.some((u) => /\.woff2?$/.test(u)), "the bundled font files are referenced");
});
