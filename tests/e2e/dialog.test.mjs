// The native open dialog as the page reaches it, with canned answers in place of the dialog.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { launch } from "./lib/webdriver.mjs";
import { testSiteBinary, tempDir } from "./lib/fixtures.mjs";

const dir = tempDir();
const answers = join(dir, "dialogs.json");
writeFileSync(answers, JSON.stringify([["/data/a.pdf", "/data/b.pdf"], ["/data/c.pdf"], "/data/out", null]));

let app, s;
before(async () => {
  app = await launch({ binary: testSiteBinary, env: { PELVARO_TEST_DIALOG: answers } });
  s = app.session;
});
after(async () => app && (await app.quit()));

test("dialogs answer a list, one path, a folder, then null", async () => {
  const open = (o) => s.run(`return await window.__PELVARO__.dialog.open(arguments[0])`, o);
  const filters = [{ name: "Supported Documents", extensions: ["pdf"] }, { name: "All Files", extensions: ["*"] }];
  assert.deepEqual(await open({ multiple: true, title: "Chọn tệp", filters }), { ok: ["/data/a.pdf", "/data/b.pdf"] });
  assert.deepEqual(await open({ multiple: false, filters }), { ok: "/data/c.pdf" });
  assert.deepEqual(await open({ directory: true, multiple: false, title: "Chọn thư mục xuất file" }), { ok: "/data/out" });
  assert.deepEqual(await open({ multiple: true }), { ok: null });
  assert.deepEqual(await open({ multiple: true }), { ok: null });
  const bad = await open({ multiple: "yes" });
  assert.equal(typeof bad.err, "string");
});
