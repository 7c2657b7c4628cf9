// Helpers shared by the suites: paths of the build, the command runner, the page's asset folder.
import { execFileSync, spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { buildDir, repo } from "./webdriver.mjs";

export const appBinary = join(buildDir, "pelvaro");
export const testSiteBinary = join(buildDir, "pelvaro-test-site");
export const invokeBinary = join(buildDir, "pelvaro-invoke");

// The folder the build embedded: the built page when there is one, else the shell's placeholder.
export const appAssetDir = existsSync(join(repo, "ui/dist/index.html"))
  ? join(repo, "ui/dist")
  : join(repo, "src/shell/placeholder");

export function tempDir(prefix = "pelvaro-e2e-") {
  return mkdtempSync(join(tmpdir(), prefix));
}

// What the command runner answers, in the page's terms: { ok: value } or { err: text }.
export function invokeCli(db, cmd, args) {
  const r = spawnSync(invokeBinary, ["--db", db, cmd, JSON.stringify(args)], { encoding: "buffer" });
  const out = r.stdout;
  if (r.status === 0) return { ok: JSON.parse(out.toString("utf8")) };
  return { err: out.toString("utf8") };
}

export function invokeCliRaw(db, cmd, args) {
  return execFileSync(invokeBinary, ["--db", db, cmd, JSON.stringify(args)]);
}

// A stand-in Tesseract in `dir`: it answers the detection queries, then runs `recognise` (shell
// lines) in place of a recognition. Returns its path.
export function fakeTesseract(dir, recognise) {
  const path = join(dir, "tesseract");
  writeFileSync(path, `#!/bin/sh
case "$1" in
  --version) echo "tesseract 5.3.0"; exit 0 ;;
  --list-langs) echo "List of available languages in \\"/x/\\" (2):"; echo eng; echo vie; exit 0 ;;
esac
${recognise}
`);
  chmodSync(path, 0o755);
  return path;
}
