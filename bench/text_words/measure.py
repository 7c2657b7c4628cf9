#!/usr/bin/env python3
"""Per document: the share of the words of pdftotext's output that our PDF to text also gives
(counted with multiplicity), and how many U+FFFD ours holds. Usage:
  measure.py PELVARO_INVOKE FILE.pdf...     (make_docs.py builds a set)
Words are runs of non-space characters; the ligature characters U+FB00..U+FB06 count as their
letters on both sides, the invisible direction marks pdftotext puts around right-to-left lines
are dropped, and our page headers are left out."""
import collections, json, os, re, subprocess, sys, tempfile, unicodedata

BIDI_MARKS = dict.fromkeys([0x200E, 0x200F, 0x061C, *range(0x202A, 0x202F), *range(0x2066, 0x206A)])

def words(text):
    text = text.translate(BIDI_MARKS)
    text = "".join(unicodedata.normalize("NFKC", c) if 0xFB00 <= ord(c) <= 0xFB06 else c for c in text)
    return unicodedata.normalize("NFC", text).split()

invoke, files = sys.argv[1], sys.argv[2:]
total_ref = total_hit = 0
with tempfile.TemporaryDirectory() as tmp:
    for f in files:
        ref = subprocess.run(["pdftotext", "-enc", "UTF-8", f, "-"], capture_output=True, text=True).stdout
        out = os.path.join(tmp, "out.txt")
        r = subprocess.run([invoke, "--db", os.path.join(tmp, "db.sqlite"), "cmd_pdf_to_text",
                            json.dumps({"file": f, "outputPath": out})], capture_output=True, text=True)
        ours = open(out, encoding="utf-8").read() if os.path.exists(out) else ""
        if os.path.exists(out):
            os.remove(out)
        failed = len(re.findall(r"^\[Không thể trích xuất", ours, re.M))
        ours = re.sub(r"^--- Trang \d+ ---$", "", ours, flags=re.M)
        a, b = collections.Counter(words(ref)), collections.Counter(words(ours))
        n = sum(a.values())
        hit = sum(min(c, b[w]) for w, c in a.items())
        total_ref += n
        total_hit += hit
        print("%-22s %6d words  %6.1f %%  U+FFFD %d  failed pages %d" %
              (os.path.basename(f), n, 100.0 * hit / n if n else 100.0, ours.count("\ufffd"), failed))
print("%-22s %6d words  %6.1f %%" % ("all", total_ref, 100.0 * total_hit / total_ref if total_ref else 100.0))
