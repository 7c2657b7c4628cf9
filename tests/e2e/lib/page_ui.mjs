// Driving the page as a user does: find buttons and fields by what they show, click and type
// through WebDriver (real pointer and key events), and wait for the page to settle.
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const KEY = { right: "\uE014", left: "\uE012", escape: "\uE00C", control: "\uE009", none: "\uE000", backspace: "\uE003" };

// Finds one element in the page by a script body returning an element (or null).
const FINDERS = `
  const sc = arguments[1];
  const within = !sc ? document : typeof sc === "string" ? document.querySelector(sc) : document.querySelectorAll(sc.css)[sc.index];
  const clean = (t) => (t || "").replace(/\\s+/g, " ").trim();
  const labelOf = (e) => clean(e.textContent) || e.getAttribute("title") || e.getAttribute("aria-label") || "";
  const visible = (e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
`;

// Reads CSS colours as the screen shows them: each colour is painted into a one-pixel canvas and
// read back, so oklab(), color-mix() and hex all come out as "rgb(r, g, b)" or "rgba(r, g, b, a)".
export const PAINT = `
  const paint = (c) => {
    const cv = document.createElement("canvas"); cv.width = cv.height = 1;
    const g = cv.getContext("2d"); g.clearRect(0, 0, 1, 1); g.fillStyle = c; g.fillRect(0, 0, 1, 1);
    const [r, gr, b, a] = g.getImageData(0, 0, 1, 1).data;
    return a === 255 ? "rgb(" + r + ", " + gr + ", " + b + ")" : "rgba(" + r + ", " + gr + ", " + b + ", " + Math.round(a / 2.55) / 100 + ")";
  };
`;

export class PageUi {
  constructor(session) {
    this.s = session;
  }

  async #element(body, ...args) {
    const v = await this.s.execute(`${FINDERS}${body}`, ...args);
    return v && typeof v === "object" ? v[ELEMENT] ?? Object.values(v)[0] : null;
  }

  // A button whose text, tooltip or accessible name is `text` (exact after trimming), or contains
  // it when `partial`; `scope` is a CSS selector the search is limited to, or { css, index } for
  // the index-th match of a selector.
  button(text, { scope = null, partial = false } = {}) {
    return this.#element(
      `if (!within) return null;
       const want = arguments[0], partial = arguments[2];
       const all = [...within.querySelectorAll("button, a")].filter(visible);
       return all.find((b) => { const t = labelOf(b); return partial ? t.includes(want) : t === want; })
         ?? all.find((b) => [b.getAttribute("title"), b.getAttribute("aria-label")].includes(want)) ?? null;`,
      text,
      scope,
      partial,
    );
  }

  field(placeholder, scope = null) {
    return this.#element(
      `if (!within) return null;
       return [...within.querySelectorAll("input, textarea")].find((e) => e.placeholder === arguments[0]) ?? null;`,
      placeholder,
      scope,
    );
  }

  // The control (input or select) inside the label whose text starts with `label`, or named by its
  // `for` attribute.
  control(label, scope = null) {
    return this.#element(
      `if (!within) return null;
       for (const l of within.querySelectorAll("label")) {
         if (!clean(l.textContent).startsWith(arguments[0])) continue;
         const c = l.htmlFor ? document.getElementById(l.htmlFor) : l.querySelector("input, select");
         if (c) return c;
         const next = l.parentElement.querySelector("input, select");
         if (next) return next;
       }
       return null;`,
      label,
      scope,
    );
  }

  async waitButton(text, opts = {}) {
    return this.s.waitFor(() => this.button(text, opts), { timeout: opts.timeout ?? 10000 });
  }

  async click(text, opts = {}) {
    const el = await this.waitButton(text, opts);
    await this.clickElement(el);
    return el;
  }

  // Brings the element to the middle of the view first: WebDriver's own scrolling can leave it
  // under the sticky top bar.
  async clickElement(el) {
    await this.s.execute(`arguments[0].scrollIntoView({ block: "center", inline: "center" })`, { [ELEMENT]: el });
    await this.s.click(el);
  }

  async clickCss(css) {
    const el = await this.s.waitFor(() => this.s.find(css).catch(() => null));
    await this.clickElement(el);
  }

  // Replaces a field's text as a user would: select all, then type.
  async type(el, text) {
    // Modifiers stay pressed to the end of one command, so the selection is a command of its own.
    await this.s.cmd("POST", `/element/${el}/value`, { text: `${KEY.control}a` });
    await this.s.cmd("POST", `/element/${el}/value`, { text: text === "" ? KEY.backspace : text });
  }

  async select(el, value) {
    await this.s.execute(
      `const e = arguments[0]; const o = [...e.options].find((o) => o.value === arguments[1]); o.selected = true;
       e.dispatchEvent(new Event("change", { bubbles: true }));`,
      { [ELEMENT]: el },
      value,
    );
  }

  // Presses keys on whatever has the focus, all in one input action (no pauses between them).
  async keys(...keys) {
    const actions = [];
    for (const k of keys) actions.push({ type: "keyDown", value: k }, { type: "keyUp", value: k });
    await this.s.cmd("POST", "/actions", { actions: [{ type: "key", id: "kbd", actions }] });
    await this.s.cmd("DELETE", "/actions");
  }

  // Clicks one element `times` times in one pointer action: faster than any round trip.
  async rapidClicks(el, times = 2) {
    const actions = [{ type: "pointerMove", origin: { [ELEMENT]: el }, x: 0, y: 0, duration: 0 }];
    for (let i = 0; i < times; i++) actions.push({ type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 });
    await this.s.cmd("POST", "/actions", {
      actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }],
    });
    await this.s.cmd("DELETE", "/actions");
  }

  // A click at a point of the viewport (for the backdrop of a dialog, away from its panel).
  async clickAt(x, y) {
    await this.s.cmd("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            { type: "pointerMove", origin: "viewport", x, y, duration: 0 },
            { type: "pointerDown", button: 0 },
            { type: "pointerUp", button: 0 },
          ],
        },
      ],
    });
    await this.s.cmd("DELETE", "/actions");
  }

  text(css) {
    return this.s.execute(
      `const e = document.querySelector(arguments[0]); return e ? e.textContent.replace(/\\s+/g, " ").trim() : null;`,
      css,
    );
  }

  texts(css) {
    return this.s.execute(
      `return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.replace(/\\s+/g, " ").trim());`,
      css,
    );
  }

  count(css) {
    return this.s.execute(`return document.querySelectorAll(arguments[0]).length;`, css);
  }

  // Whether an open dialog (the shared frame) has the given accessible name.
  dialogs() {
    return this.s.execute(`return [...document.querySelectorAll('[role="dialog"]')].map((d) => d.getAttribute("aria-label"));`);
  }

  async waitText(css, want, timeout = 10000) {
    return this.s.waitFor(async () => {
      const t = await this.text(css);
      return t !== null && (want instanceof RegExp ? want.test(t) : t.includes(want)) ? t : null;
    }, { timeout });
  }

  // Picks the output folder through the folder dialog (its canned answer is `dir`) and waits until
  // the workspace shows it.
  async chooseOutputFolder(dir) {
    await this.click("Đổi thư mục...");
    await this.waitText('[data-testid="output-dir"]', dir);
  }

  async settle(ms = 150) {
    await sleep(ms);
  }
}

// Colour texts from PAINT agree when each channel is within 2 (alpha within 0.02): the canvas
// stores colours with alpha premultiplied, so a translucent colour can come back one step off.
export function sameColour(actual, expected) {
  const parts = (c) => (/^rgba?\(([^)]*)\)$/.exec(c)?.[1] ?? "").split(",").map(Number);
  const a = parts(actual), e = parts(expected);
  if (a.length !== e.length || a.some(Number.isNaN)) return false;
  return a.every((v, i) => Math.abs(v - e[i]) <= (i === 3 ? 0.02 : 2));
}

// Waits until the page is still enough for a screenshot: the confetti of a finished run is over
// and every page thumbnail in view has been drawn. The confetti counts frames, not time: on a
// loaded machine, with pdf.js drawing thumbnails beside it on the software canvas, a burst can
// last close to a minute.
export async function quiet(s, timeout = 90000) {
  await s.waitFor(
    () =>
      s.execute(`
        const confetti = [...document.body.children].some((e) => e.tagName === "CANVAS");
        // Thumbnails draw only near the view, and the page under an open dialog does not count.
        const top = document.querySelector('[role="dialog"]') ?? document;
        // In view of the window and of every scrolling box around it (the page editor mounts cards
        // a little beyond its box's edges, clipped out of sight).
        const inView = (e) => {
          const r = e.getBoundingClientRect();
          if (!(r.bottom > 0 && r.top < innerHeight && r.width > 0)) return false;
          for (let p = e.parentElement; p; p = p.parentElement) {
            if (getComputedStyle(p).overflowY === "visible") continue;
            const b = p.getBoundingClientRect();
            if (r.bottom <= b.top || r.top >= b.bottom) return false;
          }
          return true;
        };
        const thumbs = [...top.querySelectorAll('[data-testid="thumb"]')].filter(inView);
        return !confetti && thumbs.every((t) => t.querySelector("img") || t.textContent.startsWith("P."));`),
    { timeout, interval: 200 },
  );
}

// A screenshot of what the page shows now: the page is let settle and two frames are painted
// first (under a loaded Xvfb the window's picture can lag the page by a few frames).
export async function shot(s, name) {
  await quiet(s);
  await s.run(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  await sleep(300);
  return s.screenshot(name);
}

// Adds the PDF the next canned dialog answer names to the selected tool (after clearing its
// list) and waits until every page of it is drawn: the page grid opened to all its pages, or the
// page cards of the page editor. Answers the number of drawn pages.
export async function addPdfAndDrawPages(ui, pages, timeout = 60000) {
  const s = ui.s;
  if (await ui.count('[data-testid="file-row"]')) await ui.click("Xóa tất cả");
  await ui.click("Chọn tệp từ máy tính");
  await ui.waitText('[data-testid="file-row"]', `${pages} trang`, timeout);
  const editor = (await ui.count('[data-testid="page-grid"]')) === 0;
  const drawn = editor ? '[data-testid="page-card"] img[src^="data:image/jpeg"]' : '[data-testid="page-grid"] img[src^="data:image/jpeg"]';
  if (!editor && pages > 12) await ui.click(`Xem toàn bộ ${pages} trang`);
  // Thumbnails draw only near the view, and the editor's cards scroll in a box of their own: the
  // first page not drawn yet is brought into view, as someone scrolling down the pages does.
  const card = editor ? '[data-testid="page-card"]' : '[data-testid="page-grid"] figure';
  const bringNext = () =>
    s.execute(
      `const next = [...document.querySelectorAll(arguments[0])].find((c) => !c.querySelector('img[src^="data:image/jpeg"]'));
       next?.scrollIntoView({ block: "center" });`,
      card,
    );
  await s.waitFor(async () => (await bringNext(), (await ui.count(drawn)) === pages), { timeout, interval: 250 }).catch(async () => {
    throw new Error(`${await ui.count(drawn)} of ${pages} pages drawn`);
  });
  return ui.count(drawn);
}
