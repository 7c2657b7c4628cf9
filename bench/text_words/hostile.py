#!/usr/bin/env python3
"""PDF to text on hostile pages: time and peak memory of each run (goal: under 5 s, 300 MiB).
Usage: hostile.py PELVARO_INVOKE [PART_OF_A_CASE_NAME]. Needs /usr/bin/time (Debian's time)."""
import json, os, re, subprocess, sys, tempfile

def pdf(objects):
    out = b"%PDF-1.7\n"
    offsets = []
    for i, o in enumerate(objects):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out

def stream(data, extra=b""):
    return b"<< /Length %d %s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"

def page(content, font):
    return pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                stream(content)] + font)

cases = {}
# 20 MB of numbers and no operator, then some text.
cases["numbers without operator"] = page(b"1 " * 10_000_000 + b"BT /F1 12 Tf (end) Tj ET",
                                         [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"])
# The same numbers inside one TJ array, and arrays nested very deep.
helv = [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]
cases["one TJ array of 10 million numbers"] = page(b"BT /F1 12 Tf [" + b"1 " * 10_000_000 + b"(end)] TJ ET", helv)
cases["one string of 20 MB"] = page(b"BT /F1 12 Tf (" + b"a" * 20_000_000 + b") Tj ET", helv)
cases["3 million glyphs and moves in one TJ"] = page(b"BT /F1 12 Tf [" + b"(a)-200" * 3_000_000 + b"] TJ ET", helv)
cases["arrays nested 5 million deep"] = page(b"BT /F1 12 Tf " + b"[" * 5_000_000 + b"(x) Tj ET", helv)
# Forms that draw the next one twice, 40 deep: 2^40 drawings if nothing stops them.
forms = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> /XObject << /X 6 0 R >> >> /Contents 4 0 R >>",
         stream(b"/X Do"), helv[0]]
for k in range(40):
    forms.append(stream(b"BT /F1 9 Tf (f) Tj ET /X Do /X Do",
                        b"/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /Font << /F1 5 0 R >> /XObject << /X %d 0 R >> >>" % (7 + k)))
forms.append(stream(b"BT /F1 9 Tf (end) Tj ET", b"/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /Font << /F1 5 0 R >> >>"))
cases["forms drawing the next twice, 40 deep"] = pdf(forms)
# One range over the whole code space, then 100 000 narrow ones, and a page of codes to look up.
# (even codes only, so that a lookup of an odd code finds only the wide range under them)
narrow = b"".join(b"1 beginbfrange <%04X> <%04X> <0041> endbfrange\n" % (2 * k % 0x10000, 2 * k % 0x10000)
                  for k in range(100_000))
cmap = (b"begincmap\n1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        b"1 beginbfrange <0000> <FFFF> <0000> endbfrange\n" + narrow + b"endcmap\n")
codes = b"".join(b"%04X" % (k % 0xFFFF) for k in range(200_000))
cases["wide ToUnicode range and 100 000 narrow"] = page(
    b"BT /F1 12 Tf <" + codes + b"> Tj ET",
    [b"<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /ToUnicode 6 0 R >>", stream(cmap)])

invoke = sys.argv[1]
only = sys.argv[2] if len(sys.argv) > 2 else ""
with tempfile.TemporaryDirectory() as tmp:
    for name, data in cases.items():
        if only not in name:
            continue
        f = os.path.join(tmp, "in.pdf")
        open(f, "wb").write(data)
        r = subprocess.run(["/usr/bin/time", "-v", invoke, "--db", os.path.join(tmp, "db"), "cmd_pdf_to_text",
                            json.dumps({"file": f, "outputPath": os.path.join(tmp, "out.txt")})],
                           capture_output=True, text=True)
        wall = re.search(r"Elapsed \(wall clock\) time.*: (\S+)", r.stderr).group(1)
        rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr).group(1))
        text = open(os.path.join(tmp, "out.txt"), encoding="utf-8").read() if os.path.exists(os.path.join(tmp, "out.txt")) else ""
        print("%-42s %8.1f MB input  wall %s  max RSS %d MiB  output %d bytes  exit %d" %
              (name, len(data) / 1e6, wall, rss // 1024, len(text), r.returncode))
