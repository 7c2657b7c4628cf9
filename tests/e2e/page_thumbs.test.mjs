// The page editor on a document of thousands of pages (R's 2415-page reference manual): the grid
// keeps only the cards near its scroll position, the thumbnails in view are drawn first after a
// long scroll, and the web process stays bounded. The speed and memory figures are printed for
// the record, never asserted on; what is asserted is what the user sees.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launch } from "./lib/webdriver.mjs";
import { appBinary, tempDir } from "./lib/fixtures.mjs";
import { PageUi, shot } from "./lib/page_ui.mjs";
import { webProcesses } from "./lib/processes.mjs";

const BIG = "/usr/share/R/doc/manual/fullrefman.pdf"; // Debian's r-doc-pdf
const PAGES = 2415;
const missing = !existsSync(BIG) && "needs /usr/share/R/doc/manual/fullrefman.pdf (apt-get install r-doc-pdf)";

// Waits for thumbnails are generous: the figures printed below are what measures speed.
const DRAW_TIMEOUT = 120000;

const dir = tempDir("pelvaro-e2e-thumbs-");
const answers = join(dir, "dialogs.json");
writeFileSync(answers, JSON.stringify([[BIG]]));

let app, s, ui;
before(async () => {
  if (missing) return;
  app = await launch({ binary: appBinary, env: { PELVARO_TEST_DIALOG: answers } });
  s = app.session;
  ui = new PageUi(s);
  await s.cmd("POST", "/timeouts", { script: DRAW_TIMEOUT * 2 });
  await s.waitFor(() => ui.count("[data-tool-id]"));
});
after(async () => app && (await app.quit()));

const figure = (what, value) => console.log(`figure: ${what}: ${value}`);
const rssMiB = (pid) => {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const kib = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(status)?.[1] ?? NaN);
  return { rss: kib("VmRSS") / 1024, peak: kib("VmHWM") / 1024 };
};

// In the page: the grid, its geometry, the cards in view and whether each is drawn.
const GRID = `
  const list = document.querySelector('[data-testid="page-card"]').closest("ul");
  const css = getComputedStyle(list);
  const cols = css.gridTemplateColumns.split(" ").filter((t) => /px$/.test(t)).length || 5;
  const gap = parseFloat(css.rowGap) || 0;
  const rows = Math.ceil(arguments[0] / cols);
  const stride = (list.scrollHeight + gap) / rows;
  const rowTop = (index) => Math.floor(index / cols) * stride;
  const inView = () => {
    const box = list.getBoundingClientRect();
    return [...list.querySelectorAll('[data-testid="page-card"]')].filter((c) => {
      const r = c.getBoundingClientRect();
      return r.bottom > box.top && r.top < box.bottom && r.bottom > 0 && r.top < innerHeight;
    });
  };
  const drawn = (c) => { const i = c.querySelector("img"); return !!i && i.complete && i.naturalWidth > 0; };
  const label = (c) => c.querySelector('[data-testid="page-label"]').textContent;
  // Resolves once every card in view is drawn: ms from now to the tenth and to the last.
  const waitDrawn = (limit) => new Promise((done) => {
    const t0 = performance.now();
    let tenth = null;
    const poll = () => {
      const cards = inView();
      const n = cards.filter(drawn).length;
      const ms = performance.now() - t0;
      if (tenth === null && cards.length && n >= Math.min(10, cards.length)) tenth = ms;
      if ((cards.length && n === cards.length) || ms > limit) return done({ tenth, all: n === cards.length ? ms : null, n, of: cards.length });
      setTimeout(poll, 10);
    };
    poll();
  });
`;

test("a 2415-page document in the page editor: a long scroll draws what is in view, in a bounded page", { skip: missing }, async () => {
  await ui.clickCss('[data-tool-id="organize"]');
  await ui.click("Chọn tệp từ máy tính");
  await ui.waitText('[data-testid="file-row"]', `${PAGES} trang`, 60000);
  await ui.waitText("main", `Danh sách các trang tài liệu (${PAGES} trang được giữ`, 30000);
  await s.waitFor(() => ui.count('[data-testid="page-card"]'));
  await s.execute(`document.querySelector('[data-testid="page-card"]').closest("ul").scrollIntoView({ block: "center" })`);
  const web = webProcesses(app.pid());
  assert.equal(web.length, 1, `web processes: ${web}`);

  const first = await s.run(`${GRID} return await waitDrawn(arguments[1]);`, PAGES, DRAW_TIMEOUT);
  assert.ok(first.ok, first.err);
  figure("first screen of thumbnails drawn after opening (ms)", first.ok.all?.toFixed(0));

  // Only the cards near the scroll position are in the page; the scroll range is the whole list's.
  const shape = await s.execute(`${GRID} return { mounted: list.querySelectorAll('[data-testid="page-card"]').length, cols, rows, stride, height: list.scrollHeight };`, PAGES);
  figure("cards in the page", `${shape.mounted} of ${PAGES} (${shape.cols} columns, rows ${shape.stride.toFixed(1)} px)`);
  assert.ok(shape.mounted <= 12 * shape.cols, `cards mounted: ${shape.mounted}`);
  assert.ok(shape.height > (shape.rows - 1) * shape.stride, `scroll height ${shape.height} for ${shape.rows} rows`);

  // A scripted drag of the grid to page 1200 over 1.5 s, one scroll position per frame.
  const drag = await s.run(
    `${GRID}
     const target = rowTop(1199), duration = 1500, frames = [];
     let last = null;
     await new Promise((done) => {
       let start = null;
       const step = (now) => {
         if (start === null) start = now; else frames.push(now - last);
         last = now;
         const t = Math.min(1, (now - start) / duration);
         list.scrollTop = target * t;
         if (t < 1) requestAnimationFrame(step); else done();
       };
       requestAnimationFrame(step);
     });
     const drawnAfter = await waitDrawn(arguments[1]);
     const sorted = [...frames].sort((a, b) => a - b);
     const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
     return { frames: frames.length, median: at(0.5), p95: at(0.95), max: sorted.at(-1), ...drawnAfter,
              labels: inView().map(label), alts: inView().map((c) => c.querySelector("img")?.alt ?? null) };`,
    PAGES,
    DRAW_TIMEOUT,
  );
  assert.ok(drag.ok, drag.err);
  const d = drag.ok;
  figure("scripted 1.5 s scroll to page 1200: frames drawn", d.frames);
  figure("frame time during the scroll (ms, median / p95 / max)", `${d.median.toFixed(1)} / ${d.p95.toFixed(1)} / ${d.max.toFixed(1)}`);
  figure("scroll stop to the tenth visible thumbnail (ms)", d.tenth?.toFixed(0));
  figure(`scroll stop to all ${d.of} visible thumbnails (ms)`, d.all?.toFixed(0));

  // The cards in view are those of page 1200's rows, each showing its own page.
  const shown = d.labels.map((l) => Number(/^Trang gốc (\d+)$/.exec(l)?.[1]));
  assert.ok(shown.length >= 10, `cards in view: ${d.labels}`);
  assert.ok(shown[0] <= 1200 && shown[0] > 1200 - shape.cols && shown.includes(1200), `cards in view: ${d.labels}`);
  assert.deepEqual(d.alts, shown.map((n) => `Trang ${n}`));

  // What pdftoppm takes for the same ten pages at the thumbnails' size (1.5 × 220 px wide).
  const t0 = process.hrtime.bigint();
  const ref = spawnSync("pdftoppm", ["-f", String(shown[0]), "-l", String(shown[0] + 9), "-scale-to-x", "330", "-scale-to-y", "-1", "-jpeg", BIG, join(dir, "ref")]);
  assert.equal(ref.status, 0, String(ref.stderr));
  figure(`pdftoppm, pages ${shown[0]}-${shown[0] + 9} at 330 px (ms)`, (Number(process.hrtime.bigint() - t0) / 1e6).toFixed(0));
  const afterDrag = rssMiB(web[0]);
  figure("web process RSS after the scroll (MiB)", afterDrag.rss.toFixed(0));
  await shot(s, "page-editor-2415.png");

  // Reordering far down the list: a click on a card's button, and the keyboard on another.
  await ui.click("Đổi vị trí sang phải", { scope: { css: '[data-testid="page-card"]', index: await cardIndex(shown[0]) } });
  await ui.s.waitFor(async () => (await labelsFrom(shown[0], 2)).join() === [`Trang gốc ${shown[0] + 1}`, `Trang gốc ${shown[0]}`].join());
  await s.execute(
    `const card = [...document.querySelectorAll('[data-testid="page-card"]')].find((c) => [...c.querySelectorAll("span")].some((e) => e.textContent === "#" + arguments[0]));
     card.querySelector('button[aria-label="Xoay 90° cùng chiều kim đồng hồ"]').focus();`,
    shown[0] + 3,
  );
  await ui.keys("\uE007"); // Enter
  await ui.s.waitFor(async () => (await labelsFrom(shown[0] + 3, 1))[0] === `Trang gốc ${shown[0] + 3} (90°)`);

  // Long use: jumps across the whole document, each waiting for the cards in view.
  const jumps = [30, 2300, 610, 1777, 5, 2414, 950, 1500, 333, 2100, 1200, 60, 1900, 720, 2410];
  const times = [];
  for (const page of jumps) {
    const r = await s.run(`${GRID} list.scrollTop = rowTop(arguments[2] - 1); await new Promise((f) => requestAnimationFrame(f)); return await waitDrawn(arguments[1]);`, PAGES, DRAW_TIMEOUT, page);
    assert.ok(r.ok, r.err);
    assert.equal(r.ok.n, r.ok.of, `page ${page}: ${r.ok.n} of ${r.ok.of} in view drawn`);
    times.push(r.ok.all);
  }
  times.sort((a, b) => a - b);
  figure(`${jumps.length} jumps across the document, all visible drawn (ms, median / max)`, `${times[times.length >> 1].toFixed(0)} / ${times.at(-1).toFixed(0)}`);
  const end = rssMiB(web[0]);
  figure("web process RSS after the jumps (MiB, now / peak)", `${end.rss.toFixed(0)} / ${end.peak.toFixed(0)}`);
  assert.equal(app.exitCode(), null);
});

// The position of the card showing badge "#n" among the mounted cards.
function cardIndex(n) {
  return s.execute(
    `return [...document.querySelectorAll('[data-testid="page-card"]')].findIndex((c) => [...c.querySelectorAll("span")].some((e) => e.textContent === "#" + arguments[0]));`,
    n,
  );
}
function labelsFrom(n, count) {
  return s.execute(
    `const cards = [...document.querySelectorAll('[data-testid="page-card"]')];
     const i = cards.findIndex((c) => [...c.querySelectorAll("span")].some((e) => e.textContent === "#" + arguments[0]));
     return cards.slice(i, i + arguments[1]).map((c) => c.querySelector('[data-testid="page-label"]').textContent);`,
    n,
    count,
  );
}
