#!/usr/bin/env python3
"""Writes the fuzz harnesses' seed inputs (fuzz/seeds/NAME/) and the regression inputs for faults
that fuzzing found (fuzz/regressions-pending/NAME/ until the fault is fixed, then moved to
fuzz/regressions/NAME/ by hand). Run from anywhere; needs cc and libjpeg for the JPEG files."""
import hashlib
import os
import struct
import subprocess
import sys
import tempfile
import zlib

FUZZ = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def put(kind, harness, name, data):
    d = os.path.join(FUZZ, kind, harness)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def pdf(objects, root=1, info=None, trailer_extra=b""):
    """A PDF with a correct cross-reference table; objects are numbered from 1 in order."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    trailer = b"/Size %d /Root %d 0 R" % (len(objects) + 1, root)
    if info:
        trailer += b" /Info %d 0 R" % info
    trailer += trailer_extra
    out += b"trailer\n<< " + trailer + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def stream(data, extra=b"", flate=False):
    if flate:
        data = zlib.compress(data, 9)
        extra += b" /Filter /FlateDecode"
    return b"<< /Length %d%s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def text_pdf(pages=3):
    """Pages with text in Helvetica, an Info dictionary and a ToUnicode-less simple font."""
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            b"<< /Title (Report) /Author <FEFF0054006900EA0075> >>"]
    kids = []
    for n in range(pages):
        content = b"BT /F1 24 Tf 72 700 Td (Page %d) Tj T* [(a) -250 (b)] TJ ET" % (n + 1)
        objs.append(stream(content, flate=n % 2 == 1))
        objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate %d "
                    b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (90 * (n % 2), len(objs)))
        kids.append(len(objs))
    objs[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(kids))
    return pdf(objs, info=4)


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for b in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


def rc4_pdf(key_bytes, length_entry, pages=3):
    """Pages with text, encrypted with RC4 (V 2, R 3) under a key of key_bytes and the empty user
    password; the encryption dictionary holds /Length only with length_entry."""
    pad = bytes.fromhex("28bf4e5e4e758a4164004e56fffa01082e2e00b6d0683e802f0ca9fe6453697a")
    id0 = b"0123456789abcdef"
    P = -4
    # The owner entry: the padded user password under a key made from the owner password.
    h = hashlib.md5((b"owner" + pad)[:32]).digest()
    for _ in range(50):
        h = hashlib.md5(h[:key_bytes]).digest()
    okey = h[:key_bytes]
    O = pad
    for i in range(20):
        O = rc4(bytes(b ^ i for b in okey), O)
    # The file key, then the user entry.
    h = hashlib.md5(pad + O + struct.pack("<i", P) + id0).digest()
    for _ in range(50):
        h = hashlib.md5(h[:key_bytes]).digest()
    key = h[:key_bytes]
    U = hashlib.md5(pad + id0).digest()
    for i in range(20):
        U = rc4(bytes(b ^ i for b in key), U)
    U += b"\0" * 16

    def obj_key(num):
        return hashlib.md5(key + struct.pack("<I", num)[:3] + b"\0\0").digest()[:min(key_bytes + 5, 16)]

    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            b"<< /Title <%s> >>" % rc4(obj_key(4), b"Old title").hex().encode()]
    kids = []
    for n in range(pages):
        data = zlib.compress(b"BT /F1 24 Tf 72 700 Td (Secret page %d) Tj ET" % (n + 1))
        data = rc4(obj_key(len(objs) + 1), data)
        objs.append(b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream")
        objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                    b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % len(objs))
        kids.append(len(objs))
    objs[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(kids))
    length = b" /Length %d" % (key_bytes * 8) if length_entry else b""
    objs.append(b"<< /Filter /Standard /V 2 /R 3%s /P %d /O <%s> /U <%s> >>" % (length, P, O.hex().encode(),
                                                                               U.hex().encode()))
    extra = b" /Encrypt %d 0 R /ID [<%s> <%s>]" % (len(objs), id0.hex().encode(), id0.hex().encode())
    return pdf(objs, info=4, trailer_extra=extra)


def content_tokens_pdf():
    """Pages sharing one resource dictionary whose content holds strings with percent signs and
    escapes, hex strings, inline images (one without EI), data longer than one read, a string that
    runs to the end of its stream and a name that ends it, and a form without resources."""
    shared = (b"<< /Font << /F1 3 0 R /F2 3 0 R /F3 3 0 R >> /ColorSpace << /CS0 /DeviceGray >> "
              b"/XObject << /Fm0 4 0 R >> >>")
    contents = [
        stream(b"BT /F1 12 Tf 72 700 Td (a 100%) Tj /F2 12 Tf (b \\) (%\\))) Tj <2528 25> Tj ET "
               b"q BI /W 4 /H 1 /CS /CS0 /BPC 8 ID (%/F EI Q /Fm0 Do /F#33"),
        stream(b"BT /F1 12 Tf 72 700 Td [(" + b"%" * 200000 + b")] TJ /F2 12 Tf ET\n" * 3 +
               b"BI /W 9 /H 9 /CS /CS0 ID (" + b"%(" * 50000 + b" /F3", flate=True),
        stream(b"BT /F1 12 Tf 72 700 Td (runs on"),
        stream(b") Tj /F2 12 Tf ET /F3"),
    ]
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [7 0 R 8 0 R 9 0 R] /Count 3 >>",
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            stream(b"BT /F3 9 Tf (form %) Tj ET", b" /Type /XObject /Subtype /Form /BBox [0 0 100 100]"),
            shared, contents[0], None, None, None, contents[1], contents[2], contents[3]]
    page = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R /Contents %s >>"
    objs[6] = page % b"6 0 R"
    objs[7] = page % b"10 0 R"
    objs[8] = page % b"[11 0 R 12 0 R]"
    return pdf(objs)


def png(w, h, gray=False):
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    ch = 1 if gray else 3
    raw = b"".join(b"\0" + bytes((x * 31 + y * 17) % 256 for x in range(w * ch)) for y in range(h))
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 0 if gray else 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def bmp24(w, h):
    stride = (w * 3 + 3) // 4 * 4
    pixels = b"".join(bytes((x * 40 + y) % 256 for x in range(w * 3)) + b"\0" * (stride - w * 3) for y in range(h))
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + 40 + len(pixels), 0, 0, 54) + info + pixels


def bmp8_rle(w, h):
    palette = b"".join(bytes((i, 255 - i, i // 2, 0)) for i in range(256))
    rows = b""
    for y in range(h):
        rows += bytes((w, y * 20 % 256)) + b"\0\0"  # one run per row, end of line
    rows += b"\0\1"  # end of bitmap
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 1, len(rows), 0, 0, 256, 0)
    off = 14 + 40 + len(palette)
    return b"BM" + struct.pack("<IHHI", off + len(rows), 0, 0, off) + info + palette + rows


def bmp_os2(w, h):
    stride = (w * 3 + 3) // 4 * 4
    pixels = b"\x80" * (stride * h)
    return b"BM" + struct.pack("<IHHI", 26 + len(pixels), 0, 0, 26) + struct.pack("<IHHHH", 12, w, h, 1, 24) + pixels


def jpegs():
    with tempfile.TemporaryDirectory() as t:
        exe = os.path.join(t, "make_jpegs")
        subprocess.check_call(["cc", "-O2", os.path.join(FUZZ, "tools", "make_jpegs.c"), "-ljpeg", "-o", exe])
        names = [os.path.join(t, n) for n in ("small.jpg", "gray.jpg", "huge.jpg")]
        subprocess.check_call([exe] + names)
        return [open(n, "rb").read() for n in names]


CMAP = b"""/CIDInit /ProcSet findresource begin 12 dict begin begincmap
1 begincodespacerange <0000> <FFFF> endcodespacerange
2 beginbfchar <0003> <0020> <0011> <00410042> endbfchar
2 beginbfrange <0024> <0026> <0061> <0030> <0032> [<0031> <D83DDE00> <0033>] endbfrange
endcmap CMapName currentdict /CMap defineresource pop end end"""


def main():
    # Page-range text: 4 bytes of page count, then the text.
    for i, (count, text) in enumerate([(10, "1-3, 5, 8-"), (5, "-,3-1,x,4294967295-, 2 - 4"),
                                       (0, "1"), (65535, "\u00a01-2\u3000,\u20287"), (7, ",,,-0,0-0,7-7")]):
        put("seeds", "page_ranges", "ranges-%d" % i, struct.pack(">I", count) + text.encode())

    put("seeds", "tounicode", "two-byte", b"\0" + CMAP + b"\0" + bytes.fromhex("0003001100250031ffff"))
    put("seeds", "tounicode", "one-byte", b"\1" + CMAP.replace(b"<0000> <FFFF>", b"<00> <FF>") + b"\0" + b"\x03\x11\x25")
    put("seeds", "tounicode", "code-to-cid", b"\2" + b"/Base usecmap\n2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
        b"2 begincidrange <20> <7e> 231 <829f> <82f1> 842 endcidrange\n1 begincidchar <8140> 633 endcidchar"
        + b"\0" + bytes.fromhex("82a0414281408190ff"))
    put("seeds", "tounicode", "four-byte-whole-range",
        b"\0" + b"1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange\n"
        b"1 beginbfrange <00000000> <FFFFFFFF> <0000> endbfrange" + b"\0" + bytes.fromhex("00000041fffffffe0102"))

    for i, raw in enumerate([b"\xfe\xff\x00A\x1e\xa1\xd8\x3d\xde\x00", b"\xef\xbb\xbfXin ch\xc3\xa0o", b"plain (text)",
                             b"\x80\x95\xa0\xad\xff", b"\xfe\xff\xd8\x00", b""]):
        put("seeds", "text_string", "text-%d" % i, raw)

    small_jpg, gray_jpg, huge_jpg = jpegs()
    images = {"png-rgb": (0, png(5, 4)), "png-gray": (0, png(3, 3, True)), "jpeg-exif": (0x11, small_jpg),
              "jpeg-gray": (1, gray_jpg), "bmp-24": (2, bmp24(3, 2)), "bmp-rle8": (2, bmp8_rle(6, 3)),
              "bmp-os2": (2, bmp_os2(2, 2)), "jpeg-memory": (3, small_jpg), "jpeg-memory-gray": (0x43, gray_jpg),
              "png-check-only": (0x20, png(5, 4))}
    for name, (sel, data) in images.items():
        put("seeds", "image_decode", name, bytes([sel]) + data)

    # Dispatcher: selector byte (command index), then the request body; {} takes the defaults.
    commands = ["get_pdf_info", "merge_pdfs", "split_pdf", "organize_pdf", "compress_pdf", "watermark_pdf",
                "images_to_pdf", "pdf_to_text", "text_to_pdf", "edit_metadata", "read_file_bytes", "get_tasks",
                "save_task", "clear_tasks", "get_settings", "save_settings"]
    for i, c in enumerate(commands):
        put("seeds", "dispatch", c, bytes([i]) + b"{}")
    put("seeds", "dispatch", "split_fixed", bytes([2]) + b'{"mode":"fixed_count","pagesPerFile":1}')
    put("seeds", "dispatch", "bytes_payload", bytes([4]) + b"not json")
    put("seeds", "dispatch", "wrong_kinds", bytes([5]) + b'{"rotation":45.5,"opacity":"x"}')
    put("seeds", "dispatch", "stored_settings", bytes([14]) + b'{"language":"vi","theme":"dark"}')
    # Faults of the dispatcher itself, fixed with it: a path holding NUL read the file before the
    # NUL; a stored settings row nested 100 000 deep overflowed the stack.
    put("regressions", "dispatch", "nul-path-read-bytes", bytes([10]) + b'{"path":"t.txt\\u0000.pdf"}')
    put("regressions", "dispatch", "nul-path-merge", bytes([1]) + b'{"files":["a.pdf","a.pdf\\u0000x"]}')
    put("regressions", "dispatch", "nul-path-text", bytes([8]) + b'{"textFile":"t.txt\\u0000"}')
    put("regressions", "dispatch", "deep-stored-settings", bytes([14]) + b"[" * 100000 + b"]" * 100000)

    # Whole operations: selector byte (operation index), then the file.
    ops = ["info", "merge", "split_ranges", "split_fixed", "organize", "watermark", "metadata", "metadata_strip",
           "to_text", "compress_high", "compress_low"]
    doc = text_pdf()
    for i, o in enumerate(ops):
        put("seeds", "pdf_ops", o, bytes([i]) + doc)
    put("seeds", "pdf_ops", "images_jpeg", bytes([11]) + small_jpg)
    put("seeds", "pdf_ops", "images_png", bytes([12]) + png(5, 4))
    put("seeds", "pdf_ops", "images_bmp", bytes([13]) + bmp24(3, 2))
    put("seeds", "pdf_ops", "text", bytes([14]) + "dòng một\r\nline (2) \\\n\n".encode())

    # RC4 (V 2, R 3) without /Length in the encryption dictionary: qpdf reads it with 128 bits,
    # its writer took 0 bits from the missing entry, and every writing operation answered success
    # with streams no reader could decrypt.
    unkeyed = rc4_pdf(16, False)
    for sel, o in [(1, "merge"), (3, "split_fixed"), (4, "organize"), (5, "watermark"), (6, "metadata"),
                   (9, "compress_high"), (10, "compress_low")]:
        put("regressions", "pdf_ops", "%s-rc4-without-length" % o, bytes([sel]) + unkeyed)
    # The trailer's Info names an array or a stream: the edited title went nowhere.
    for name, body in [("metadata-info-is-an-array", b"[(Old) (title)]"),
                       ("metadata-info-is-a-stream", stream(b"(Old)", b" /Title (Old)"))]:
        doc = pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>", body], info=4)
        put("regressions", "pdf_ops", name, bytes([6]) + doc)
    put("seeds", "pdf_ops", "split_content_tokens", bytes([2]) + content_tokens_pdf())

    # Faults found by fuzzing, fixed in other branches.
    # The catalog's Pages names a page: organisation edited the stale object and wrote a looping tree.
    stale = pdf([b"<< /Type /Catalog /Pages 3 0 R >>",
                 b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                 b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                 b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"])
    put("regressions", "pdf_ops", "organize-catalog-pages-is-a-page", bytes([4]) + stale)
    # 20 MB of numbers with no operator: text extraction kept every operand (4 GB).
    operands = pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                    stream(b"0 " * 10_000_000, flate=True)])
    put("regressions", "pdf_ops", "to-text-operands-without-operator", bytes([8]) + operands)
    # Limits that held per page multiplied over pages: eight pages, each drawing a form of 4000
    # letters 65 536 times (2.1 GB of text); one page of 250 MiB of numbers from 255 KB.
    form = b"/Type /XObject /Subtype /Form /BBox [0 0 612 792]"
    kids = b" ".join(b"%d 0 R" % (3 + k) for k in range(8))
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [%s] /Count 8 >>" % kids]
    objs += [b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 12 0 R >> "
             b"/XObject << /X 13 0 R >> >> /Contents 11 0 R >>"] * 8
    objs += [stream(b"/X Do"), b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]
    for level in range(4):
        objs.append(stream(b"/X Do " * 16, form + b" /Resources << /XObject << /X %d 0 R >> >>" % (14 + level), True))
    objs.append(stream(b"BT /F1 1 Tf (" + b"a" * 4000 + b") Tj ET", form + b" /Resources << /Font << /F1 12 0 R >> >>", True))
    put("regressions", "pdf_ops", "to-text-forms-drawn-65536-times-on-8-pages", bytes([8]) + pdf(objs))
    zeros = pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                 stream(b"0 " * (125 << 20), flate=True)])
    put("regressions", "pdf_ops", "to-text-250-mib-of-numbers", bytes([8]) + zeros)
    # One wide ToUnicode range, then many narrow ones: every lookup walked all ranges.
    narrow = b"".join(b"<%02X> <%02X> <0041>\n" % (i % 255, i % 255) for i in range(30000))
    cmap = (b"1 begincodespacerange <00> <FF> endcodespacerange\n1 beginbfrange <00> <FF> <0020> endbfrange\n"
            b"30000 beginbfrange\n" + narrow + b"endbfrange")
    put("regressions", "tounicode", "wide-range-then-narrow-ones", b"\1" + cmap + b"\0" + b"\xff" * 100000)
    # BMPs that promise huge images and hold no data (31 bytes; 26 bytes with the OS/2 header).
    tiny = b"BM" + struct.pack("<IHHI", 31, 0, 0, 26) + struct.pack("<IHHHH", 12, 12000, 12000, 1, 24) + b"\0" * 5
    put("regressions", "image_decode", "bmp-31-bytes-promising-12000x12000", bytes([2]) + tiny)
    os2 = b"BM" + struct.pack("<IHHI", 26, 0, 0, 26) + struct.pack("<IHHHH", 12, 13000, 13760, 1, 24)
    put("regressions", "image_decode", "bmp-os2-26-bytes", bytes([2]) + os2)
    # A 16384 x 32768 gray JPEG: within the limit as gray, 1.5 GiB as RGB.
    put("regressions", "image_decode", "jpeg-gray-16384x32768-as-rgb", bytes([1]) + huge_jpg)


if __name__ == "__main__":
    sys.exit(main())
