#!/usr/bin/env python3
"""Builds the document set for the word measure into OUT (default ./docs): TeX papers, LibreOffice
exports of generated office files, a Chromium print of an HTML page. Each tool that is missing
skips its documents. Needs: texlive-latex-base, lmodern, libreoffice-writer, chromium."""
import os, shutil, subprocess, sys, html

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "docs"))
os.makedirs(out, exist_ok=True)

def run(cmd, cwd=out):
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    return r.returncode == 0

# TeX: the same article with the default fonts and with Latin Modern (T1 encoding).
if shutil.which("pdflatex"):
    src = open(os.path.join(here, "article.tex")).read()
    # T1 without scalable fonts: TeX falls back to bitmap Type3 fonts whose glyph names are
    # numbers ("a65"), with no ToUnicode map.
    variants = {"tex_cm": src,
                # No ToUnicode maps: the fonts' built-in encodings and glyph names only.
                "tex_nomap": "\\pdfgentounicode=0\n" + src,
                "tex_bitmap": src.replace("\\usepackage[utf8]{inputenc}", "\\usepackage[utf8]{inputenc}\\usepackage[T1]{fontenc}"),
                "tex_lm": src.replace("\\usepackage[utf8]{inputenc}",
                                      "\\usepackage[utf8]{inputenc}\\usepackage[T1]{fontenc}\\usepackage{lmodern}")}
    for name, text in variants.items():
        open(os.path.join(out, name + ".tex"), "w").write(text)
        run(["pdflatex", "-interaction=batchmode", name + ".tex"])

PARAS = {
    "vi": ["Tiếng Việt là ngôn ngữ chính thức của Việt Nam, được hàng chục triệu người sử dụng.",
           "Bản quyền thuộc về tác giả; mọi sao chép đều phải được cho phép bằng văn bản.",
           "Chương trình chuyển đổi tài liệu ngoại tuyến, không cần kết nối mạng."],
    "fr": ["Le français est une langue romane parlée en France, en Belgique et au Québec.",
           "L'élève a reçu une récompense exceptionnelle pour son travail très soigné.",
           "Où est passée la clé du château ? Déjà les fêtes de fin d'année approchent."],
    "de": ["Die Einführung in die Übersetzung beginnt mit einer kurzen Geschichte der Sprache.",
           "Müller fährt über die Straße zur Bäckerei, weil die Brötchen dort günstiger sind.",
           "Größere Änderungen müssen schriftlich genehmigt werden."],
    "ar": ["اللغة العربية هي لغة رسمية في عدد كبير من الدول.",
           "يقرأ الطالب الكتاب في المكتبة كل يوم بعد المدرسة.",
           "هذا المستند مكتوب باللغة العربية لاختبار استخراج النص."],
    "he": ["עברית היא שפה רשמית במדינת ישראל.",
           "התלמיד קורא את הספר בספרייה בכל יום אחרי בית הספר.",
           "המסמך הזה נכתב בעברית כדי לבדוק חילוץ טקסט."],
}

def fodt(paras, rtl):
    style = ('<style:style style:name="P1" style:family="paragraph"><style:paragraph-properties '
             'fo:text-align="end" style:writing-mode="rl-tb"/></style:style>') if rtl else ""
    body = "".join('<text:p%s>%s</text:p>' % (' text:style-name="P1"' if rtl else "", html.escape(p))
                   for p in paras)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
            'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
            'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
            'office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">'
            '<office:font-face-decls/><office:automatic-styles>' + style + '</office:automatic-styles>'
            '<office:body><office:text>' + body + '</office:text></office:body></office:document>\n')

soffice = shutil.which("soffice")
if soffice:
    profile = "file://" + os.path.join(out, ".lo-profile")
    lo = [soffice, "-env:UserInstallation=" + profile, "--headless"]
    for lang, paras in PARAS.items():
        rtl = lang in ("ar", "he")
        # Several pages: the paragraphs repeated.
        name = "office_" + lang
        open(os.path.join(out, name + ".fodt"), "w").write(fodt(paras * 12, rtl))
        run(lo + ["--convert-to", "pdf", name + ".fodt"])
    # The Latin languages together through Word's format.
    mixed = PARAS["vi"] + PARAS["fr"] + PARAS["de"]
    open(os.path.join(out, "docx_mixed.fodt"), "w").write(fodt(mixed * 6, False))
    run(lo + ["--convert-to", "docx", "docx_mixed.fodt"])
    run(lo + ["--convert-to", "pdf", "docx_mixed.docx"])
    os.remove(os.path.join(out, "docx_mixed.fodt"))

chromium = shutil.which("chromium") or shutil.which("chromium-browser")
if chromium:
    items = "".join("<h2>%s</h2>%s" % (lang, "".join("<p>%s</p>" % html.escape(p) for p in paras * 4))
                    for lang, paras in PARAS.items() if lang in ("vi", "fr", "de"))
    items += "".join('<h2>%s</h2><div dir="rtl">%s</div>' % (lang, "".join("<p>%s</p>" % html.escape(p) for p in paras * 2))
                     for lang, paras in PARAS.items() if lang in ("ar", "he"))
    page = ('<!doctype html><html><head><meta charset="utf-8"><style>body{font-family:"DejaVu Sans";'
            'font-size:12pt}</style></head><body><h1>Browser page</h1>' + items + '</body></html>')
    open(os.path.join(out, "browser.html"), "w").write(page)
    run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
         "--print-to-pdf=" + os.path.join(out, "browser.pdf"), "file://" + os.path.join(out, "browser.html")])

for f in sorted(os.listdir(out)):
    if f.endswith(".pdf"):
        print(os.path.join(out, f))
