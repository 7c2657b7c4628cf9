// The real open dialog (no canned answers): chosen at the keyboard, answered in the page's shapes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { launch } from "./lib/webdriver.mjs";
import { testSiteBinary, tempDir } from "./lib/fixtures.mjs";

const here = dirname(fileURLToPath(import.meta.url));
// The dialog starts at home; names are typed from there ("~/..."), as a user would.
const dir = tempDir();
const file = join(dir, "pick_me.pdf");
const folder = join(dir, "out_folder");
writeFileSync(file, "%PDF-1.4\n");
mkdirSync(folder);

let app, s;
before(async () => {
  app = await launch({ binary: testSiteBinary, home: dir });
  s = app.session;
});
after(async () => app && (await app.quit()));

// Opens a dialog from the page, answers it at the keyboard, and returns what the page received.
async function answer(options, typed) {
  await s.execute(`window.res = undefined;
    window.__PELVARO__.dialog.open(arguments[0]).then((v) => (window.res = { ok: v }), (e) => (window.res = { err: String(e) }));`,
    options);
  await new Promise((r) => setTimeout(r, 1200));
  const r = spawnSync(join(here, "lib/type-keys.py"), [typed], { encoding: "utf8", timeout: 30000 });
  assert.equal(r.status, 0, r.stderr);
  return s.waitFor(async () => (await s.execute("return window.res ?? null")));
}

const filters = [{ name: "Supported Documents", extensions: ["pdf"] }, { name: "All Files", extensions: ["*"] }];

test("a file dialog answers a list with multiple, one path without", async () => {
  assert.deepEqual(await answer({ multiple: true, title: "Chọn tệp", filters }, "~/pick_me.pdf"), { ok: [file] });
  assert.deepEqual(await answer({ multiple: false, filters }, "~/pick_me.pdf"), { ok: file });
});

test("a folder dialog answers the folder; a cancelled dialog null", async () => {
  assert.deepEqual(await answer({ directory: true, multiple: false, title: "Chọn thư mục xuất file" }, "~/out_folder"),
    { ok: folder });
  assert.deepEqual(await answer({ multiple: true, filters }, ""), { ok: null });
});
