// Files dropped on the window reach the page as full paths, in drop order.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { launch } from "./lib/webdriver.mjs";
import { testSiteBinary, tempDir } from "./lib/fixtures.mjs";

const here = dirname(fileURLToPath(import.meta.url));
let app, s;
before(async () => {
  app = await launch({ binary: testSiteBinary });
  s = app.session;
});
after(async () => app && (await app.quit()));

test("a drop hands the page the files' full paths in order", async () => {
  const dir = tempDir();
  const files = ["b second.pdf", "a first.pdf", "Tài liệu.pdf"].map((n) => join(dir, n));
  for (const f of files) writeFileSync(f, "%PDF-1.4\n");
  const rect = await s.getRect();
  const x = Math.round(rect.x + rect.width / 2), y = Math.round(rect.y + rect.height / 2);
  const r = spawnSync(join(here, "lib/drag-files.py"), [String(x), String(y), ...files], { encoding: "utf8", timeout: 30000 });
  assert.equal(r.status, 0, r.stderr);
  const dropped = await s.waitFor(async () => {
    const d = await s.execute("return window.dropped");
    return d.length ? d : null;
  });
  assert.deepEqual(dropped, [files]);
});
