// Real input files for the page's tool runs, made with the project's own command runner and the
// system tools (poppler, LibreOffice), and readers for what the runs write.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { invokeCli } from "./fixtures.mjs";

// 45 lines fill one page of the text-to-PDF command; each page starts with its own marker line.
function pagedText(pages, marker) {
  const lines = [];
  for (let p = 1; p <= pages; p++) {
    lines.push(`${marker} PAGE ${p}`);
    for (let i = 2; i <= 45; i++) lines.push(`line ${i} of page ${p}`);
  }
  return lines.join("\n") + "\n";
}

export function textPdf(dir, name, pages, marker = name.replace(/\.pdf$/i, "").toUpperCase()) {
  const txt = join(dir, name + ".txt");
  writeFileSync(txt, pagedText(pages, marker));
  const out = join(dir, name);
  const r = invokeCli(join(dir, "fixtures.db"), "cmd_text_to_pdf", { textFile: txt, outputPath: out });
  if (r.err) throw new Error(`text to PDF failed: ${r.err}`);
  return out;
}

// Page 1 of a PDF as an image file (png or jpeg), at the given resolution.
export function pageImage(pdf, outBase, format = "png", dpi = 60) {
  execFileSync("pdftoppm", [`-${format}`, "-r", String(dpi), "-f", "1", "-l", "1", "-singlefile", pdf, outBase]);
  return `${outBase}.${format === "jpeg" ? "jpg" : format}`;
}

// A scanned-looking PDF: the pages of a text PDF as pictures only, no text layer.
export function scannedPdf(dir, name, words) {
  const txt = join(dir, "scan-source.txt");
  writeFileSync(txt, words.join("\n") + "\n");
  const src = join(dir, "scan-source.pdf");
  const db = join(dir, "fixtures.db");
  const a = invokeCli(db, "cmd_text_to_pdf", { textFile: txt, outputPath: src });
  if (a.err) throw new Error(a.err);
  const img = pageImage(src, join(dir, "scan-page"), "png", 200);
  const out = join(dir, name);
  const b = invokeCli(db, "cmd_images_to_pdf", {
    images: [img],
    pageSize: "A4",
    orientation: "portrait",
    marginMm: 0,
    centerImage: true,
    outputPath: out,
  });
  if (b.err) throw new Error(b.err);
  return out;
}

// A Word document made by LibreOffice from a small text the test writes.
export function docxFile(dir, base, text) {
  const src = join(dir, base + ".txt");
  writeFileSync(src, text + "\n");
  const profile = join(dir, "lo-profile");
  mkdirSync(profile, { recursive: true });
  const r = spawnSync(
    "soffice",
    [`-env:UserInstallation=file://${profile}`, "--headless", "--convert-to", "docx:MS Word 2007 XML", "--outdir", dir, src],
    { encoding: "utf8", timeout: 120000 },
  );
  if (r.status !== 0) throw new Error(`LibreOffice failed: ${r.stderr}`);
  return join(dir, base + ".docx");
}

// `raw` keeps the content stream's order (a rotated stamp comes out letter by letter, in order).
export function pdfText(pdf, page, mode = "layout") {
  const args = page ? ["-f", String(page), "-l", String(page)] : [];
  return execFileSync("pdftotext", [...args, `-${mode}`, pdf, "-"], { encoding: "utf8" });
}

// pdfinfo's fields, plus the rotation of each page.
export function pdfInfo(pdf) {
  const out = execFileSync("pdfinfo", ["-f", "1", "-l", "9999", pdf], { encoding: "utf8" });
  const info = {};
  const rot = [];
  for (const line of out.split("\n")) {
    const m = /^([^:]+):\s*(.*)$/.exec(line);
    if (!m) continue;
    const r = /^Page\s+(\d+) rot$/.exec(m[1]);
    if (r) rot[Number(r[1]) - 1] = Number(m[2]);
    else info[m[1].trim()] = m[2];
  }
  return { ...info, pages: Number(info.Pages), rotations: rot };
}

export const listDir = (dir) => readdirSync(dir).filter((n) => !n.startsWith(".")).sort();
