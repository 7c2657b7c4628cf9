// Watermark and page numbers: the stamp's bytes, its placement, how it joins the page.
#include <gtest/gtest.h>

#include <sstream>

#include "support/stamp_fixtures.h"
#include "support/test_support.h"

using namespace pelvaro;
using namespace pelvaro::test;

namespace {

// The defaults give a 32-point "HELLO" at opacity 0.25 and 45 degrees, with page numbers off. Each
// entry of over replaces or adds one key, so a case names only what differs, and a null value
// stays as an explicit null argument.
json stamp_args(const std::string& in, const std::string& out, json over = json::object()) {
  json a = {{"file", in},         {"watermarkText", "HELLO"}, {"opacity", 0.25},        {"rotation", 45},
            {"size", 32},         {"pageNumbers", false},     {"pageNumberFormat", nullptr}, {"outputPath", out}};
  for (auto it = over.begin(); it != over.end(); ++it) a[it.key()] = it.value();
  return a;
}

// A one-page document whose page has the given MediaBox entry text ("" for none) and content.
void write_box_pdf(const std::string& path, const std::string& own_box, const std::string& tree_box = "",
                   const std::string& content = "BT /F1 12 Tf 72 700 Td (Body) Tj ET") {
  // The objects are written in number order, 1 to 5, which the references 2 0 R to 5 0 R rely on.
  // own_box sits on the page and tree_box on the Pages node, where the page can only inherit it.
  write_pdf(path, {"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 " + tree_box + " >>",
                   "<< /Type /Page /Parent 2 0 R " + own_box + " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                   stream_obj(content),
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

// The stamp is appended after the page's own streams, so the last stream is the one to compare; a
// page without streams gives "".
std::string last_stream(const std::string& path, int page = 0) {
  auto q = open_pdf(path);
  auto s = content_streams(q->getAllPages().at(page));
  return s.empty() ? "" : s.back();
}

// Expected watermark stream: the gray goes into all three rg components, the text is shown with
// F_ZAE at the given size and matrix, and q ... Q keeps the stamp's state from leaking out.
std::string wm(const std::string& gray, const std::string& size, const std::string& matrix, const std::string& text) {
  return "q\n" + gray + " " + gray + " " + gray + " rg\nBT\n/F_ZAE " + size + " Tf\n" + matrix + " Tm\n(" + text +
         ")\nTj\nET\nQ\n";
}
// Expected page-number stream: a fixed 0.3 gray, 10-point F_ZAE and an unrotated matrix placed at
// xy.
std::string pn(const std::string& xy, const std::string& text) {
  return "q\n0.3 0.3 0.3 rg\nBT\n/F_ZAE 10 Tf\n1 0 0 1 " + xy + " Tm\n(" + text + ")\nTj\nET\nQ\n";
}

}  // namespace

TEST(WatermarkTemplate, StreamIsByteForByteTheTemplate) {
  // Cosine and sine of 45 degrees at four decimals; at 0 degrees the third entry, the negated
  // sine, prints as -0.0000.
  const std::string r45 = "0.7071 0.7071 -0.7071 0.7071 ";
  struct Case {
    const char* name;
    std::string own_box, tree_box;
    json over;
    std::string expected;
  } cases[] = {
      {"letter, rotation 45", "/MediaBox [0 0 612 792]", "", {}, wm("0.88", "32.0", r45 + "266.00 396.00", "HELLO")},
      {"rotation 0 keeps minus zero, opacity 0.75 ties to even",
       "/MediaBox [0 0 612 792]", "",
       {{"rotation", 0}, {"opacity", 0.75}, {"size", 20}},
       wm("0.62", "20.0", "1.0000 0.0000 -0.0000 1.0000 281.00 396.00", "HELLO")},
      {"escaping adds three bytes", "/MediaBox [0 0 612 792]", "", {{"watermarkText", "a\\(b)c"}},
       wm("0.88", "32.0", r45 + "234.00 396.00", "a\\\\\\(b\\)c")},
      {"placeholders in the watermark stay", "/MediaBox [0 0 612 792]", "", {{"watermarkText", "{n}"}},
       wm("0.88", "32.0", r45 + "282.00 396.00", "{n}")},
      {"no box anywhere: A4 centre", "", "", {}, wm("0.88", "32.0", r45 + "257.64 420.95", "HELLO")},
      {"box with too few entries: A4 centre", "/MediaBox [0 0 612]", "", {}, wm("0.88", "32.0", r45 + "257.64 420.95", "HELLO")},
      {"inherited box", "", "/MediaBox [0 0 300 400]", {}, wm("0.88", "32.0", r45 + "110.00 200.00", "HELLO")},
      {"box not at the origin", "/MediaBox [100 100 712 892]", "", {}, wm("0.88", "32.0", r45 + "366.00 496.00", "HELLO")},
      {"page number alone", "/MediaBox [0 0 612 792]", "", {{"watermarkText", nullptr}, {"pageNumbers", true}},
       pn("267.50 25.00", "Trang 1 / 1")},
      {"page number over a box not at the origin", "/MediaBox [100 100 712 892]", "",
       {{"watermarkText", "  "}, {"pageNumbers", true}}, pn("367.50 125.00", "Trang 1 / 1")},
      {"format with {n} twice", "/MediaBox [0 0 612 792]", "",
       {{"watermarkText", ""}, {"pageNumbers", true}, {"pageNumberFormat", "{n}-{n} of {total}"}},
       pn("278.00 25.00", "1-1 of 1")},
      {"format without placeholders", "/MediaBox [0 0 612 792]", "",
       {{"watermarkText", nullptr}, {"pageNumbers", true}, {"pageNumberFormat", "(x)"}}, pn("288.50 25.00", "\\(x\\)")},
      {"empty format", "/MediaBox [0 0 612 792]", "",
       {{"watermarkText", nullptr}, {"pageNumbers", true}, {"pageNumberFormat", ""}}, pn("306.00 25.00", "")},
      {"both pieces, watermark first", "/MediaBox [0 0 612 792]", "", {{"pageNumbers", true}},
       wm("0.88", "32.0", r45 + "266.00 396.00", "HELLO") + pn("267.50 25.00", "Trang 1 / 1")},
  };
  TempDir dir;
  Invoker inv;
  // Page numbers sit 25 above the box bottom and start at the centre minus 3.5 for each escaped
  // byte. "Trang 1 / 1" has 11 bytes, so x is 306 - 38.5 = 267.50. The escaped "(x)" has 5 bytes
  // and gives 288.50, and an empty format gives 306.00.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With no box, or one of fewer than four entries, the A4 centre is used: 297.64 - 40 = 257.64,
    // and y is 420.945, printed as 420.95. The box [100 100 712 892] has its centre at 406, 496.
    write_box_pdf(dir.file("in.pdf"), c.own_box, c.tree_box);
    auto a = inv.call("cmd_watermark_pdf", stamp_args(dir.file("in.pdf"), dir.file("out.pdf"), c.over));
    ASSERT_TRUE(a.ok()) << a.body;
    // On success the answer body is the output path as a JSON string.
    EXPECT_EQ(a.body, json(dir.file("out.pdf")).dump());
    // The empty and blank watermark texts add no watermark piece, so those streams hold the page
    // number alone; "{n}" stays literal in watermark text and is replaced only in the page-number
    // format.
    EXPECT_EQ(last_stream(dir.file("out.pdf")), c.expected);
  }
}

// Index 6 is page 7. "Trang 7 / 12" has 12 bytes and "Trang 12 / 12" has 13, so x is 306 - 42 =
// 264.00 and 306 - 45.5 = 260.50.
TEST(WatermarkTemplate, PageSevenOfTwelve) {
  TempDir dir;
  std::vector<std::string> contents(12, "BT /F1 12 Tf 72 700 Td (x) Tj ET");
  write_simple_pdf(dir.file("in.pdf"), contents);
  auto a = Invoker().call("cmd_watermark_pdf",
                          stamp_args(dir.file("in.pdf"), dir.file("out.pdf"), {{"watermarkText", nullptr}, {"pageNumbers", true}}));
  ASSERT_TRUE(a.ok()) << a.body;
  EXPECT_EQ(last_stream(dir.file("out.pdf"), 6), pn("264.00 25.00", "Trang 7 / 12"));
  EXPECT_EQ(last_stream(dir.file("out.pdf"), 11), pn("260.50 25.00", "Trang 12 / 12"));
}

// A page's own streams are wrapped between a "q\n" stream and a "Q\n" stream, ahead of the stamp,
// so any state they leave is undone. A page with no Contents gets the stamp alone, with no wrap.
TEST(WatermarkContents, OwnContentIsEnclosedAndSharedArraysStayUnchanged) {
  // Page 3: one reference; page 4: direct array of three; pages 5 and 6 share a referenced
  // array of two (also kept from the catalog, so it is written); page 7 has no Contents.
  TempDir dir;
  std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  // Stream 8 is used by pages 3 and 4. Array 11 is used by pages 5 and 6 and by the catalog's
  // /Kept entry, which keeps the array in the written file for the check at the end.
  write_pdf(in, {"<< /Type /Catalog /Pages 2 0 R /Kept 11 0 R >>",
                 "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 /MediaBox [0 0 612 792] >>",
                 "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>",
                 "<< /Type /Page /Parent 2 0 R /Contents [8 0 R 9 0 R 10 0 R] >>",
                 "<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>",
                 "<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>",
                 "<< /Type /Page /Parent 2 0 R >>",
                 stream_obj("0 0 m"), stream_obj("1 1 m"), stream_obj("2 2 m"), "[9 0 R 10 0 R]"});
  auto a = Invoker().call("cmd_watermark_pdf", stamp_args(in, out));
  ASSERT_TRUE(a.ok()) << a.body;
  auto q = open_pdf(out);
  auto pages = q->getAllPages();
  const std::string stamp = wm("0.88", "32.0", "0.7071 0.7071 -0.7071 0.7071 266.00 396.00", "HELLO");
  using V = std::vector<std::string>;
  EXPECT_EQ(content_streams(pages[0]), (V{"q\n", "0 0 m", "Q\n", stamp}));
  EXPECT_EQ(content_streams(pages[1]), (V{"q\n", "0 0 m", "1 1 m", "2 2 m", "Q\n", stamp}));
  // Pages 5 and 6 each get the streams of the shared array copied into their own new lists.
  EXPECT_EQ(content_streams(pages[2]), (V{"q\n", "1 1 m", "2 2 m", "Q\n", stamp}));
  EXPECT_EQ(content_streams(pages[3]), (V{"q\n", "1 1 m", "2 2 m", "Q\n", stamp}));
  EXPECT_EQ(content_streams(pages[4]), (V{stamp}));
  // Page 5's Contents is now a new direct array, not the shared object 11 edited in place.
  EXPECT_FALSE(pages[2].getKey("/Contents").isIndirect());
  QPDFObjectHandle shared = q->getRoot().getKey("/Kept");
  ASSERT_TRUE(shared.isArray());
  std::vector<std::string> kept;
  // The shared array still holds only its two original streams; had it been edited in place, it
  // would also hold the wrap and stamp streams.
  for (auto& e : shared.getArrayAsVector()) kept.push_back(stream_data(e));
  EXPECT_EQ(kept, (V{"1 1 m", "2 2 m"}));
}

// Null, empty or blank text with page numbers off leaves nothing to draw, so the page keeps its
// single Contents stream and gains no F_ZAE font.
TEST(WatermarkContents, NothingToStampLeavesPagesAlone) {
  TempDir dir;
  write_simple_pdf(dir.file("in.pdf"), {"BT /F1 12 Tf (a) Tj ET"});
  Invoker inv;
  // The blank case mixes spaces, a tab and a newline, so each of them counts as blank.
  for (json text : {json(nullptr), json(""), json(" \t\n ")}) {
    SCOPED_TRACE(text.dump());
    auto a = inv.call("cmd_watermark_pdf", stamp_args(dir.file("in.pdf"), dir.file("out.pdf"), {{"watermarkText", text}}));
    ASSERT_TRUE(a.ok()) << a.body;
    auto q = open_pdf(dir.file("out.pdf"));
    QPDFObjectHandle page = q->getAllPages().at(0);
    EXPECT_TRUE(page.getKey("/Contents").isStream());
    EXPECT_EQ(content_streams(page), std::vector<std::string>{"BT /F1 12 Tf (a) Tj ET"});
    EXPECT_FALSE(page.getKey("/Resources").getKey("/Font").hasKey("/F_ZAE"));
  }
}

// Both pages point at resources object 5. After stamping it is still one indirect object, so F_ZAE
// was added to the shared dictionary once, not given to each page as a copy.
TEST(WatermarkResources, SharedDictionaryGetsTheFontOnce) {
  TempDir dir;
  std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  write_pdf(in, {"<< /Type /Catalog /Pages 2 0 R >>",
                 "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R /Contents 6 0 R >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R /Contents 6 0 R >>",
                 "<< /Font << /F1 7 0 R >> >>", stream_obj("BT /F1 12 Tf (a) Tj ET"),
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  ASSERT_TRUE(Invoker().call("cmd_watermark_pdf", stamp_args(in, out)).ok());
  auto q = open_pdf(out);
  auto pages = q->getAllPages();
  QPDFObjectHandle r0 = pages[0].getKey("/Resources"), r1 = pages[1].getKey("/Resources");
  ASSERT_TRUE(r0.isIndirect());
  EXPECT_EQ(r0.getObjGen(), r1.getObjGen());
  QPDFObjectHandle f = r0.getKey("/Font").getKey("/F_ZAE");
  ASSERT_TRUE(f.isIndirect());
  EXPECT_EQ(f.getKey("/Type").getName(), "/Font");
  EXPECT_EQ(f.getKey("/Subtype").getName(), "/Type1");
  EXPECT_EQ(f.getKey("/BaseFont").getName(), "/Helvetica");
  // The added font holds exactly Type, Subtype and BaseFont, with no Encoding, and the page's own
  // F1 stays beside it.
  EXPECT_EQ(f.getKeys().size(), 3u);
  EXPECT_TRUE(r0.getKey("/Font").hasKey("/F1"));
}

// The page draws with F1 and Im1, which are found only on its parent. Adding F_ZAE must not hide
// them, and pdftotext and pdfimages check this on the result.
TEST(WatermarkResources, InheritedResourcesStayVisible) {
  // The page-tree node holds the font and an image; the page has no resources of its own.
  TempDir dir;
  std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  // 4 by 4 pixels at 3 bytes each is 48 bytes, for 8-bit RGB.
  std::string pixels(4 * 4 * 3, '\x40');
  write_pdf(in, {"<< /Type /Catalog /Pages 2 0 R >>",
                 "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] "
                 "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
                 "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
                 stream_obj("BT /F1 24 Tf 72 700 Td (Inherited words) Tj ET q 100 0 0 100 72 500 cm /Im1 Do Q"),
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                 stream_obj(pixels, "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8")});
  // Page numbers are turned on, so the body text, the watermark and the page number can all be
  // checked in one run.
  ASSERT_TRUE(Invoker().call("cmd_watermark_pdf", stamp_args(in, out, {{"pageNumbers", true}, {"rotation", 0}})).ok());
  std::string text = tool_output("pdftotext '" + out + "' -");
  EXPECT_NE(text.find("Inherited words"), std::string::npos) << text;
  EXPECT_NE(text.find("HELLO"), std::string::npos) << text;
  EXPECT_NE(text.find("Trang 1 / 1"), std::string::npos) << text;
  std::string images = tool_output("pdfimages -list '" + out + "'");
  // The row pdfimages prints for a 4 by 4 RGB image shows that Im1 is still drawn.
  EXPECT_NE(images.find("image       4     4  rgb"), std::string::npos) << images;
  // The tree node itself is not changed.
  auto q = open_pdf(out);
  // The stamp's font is added on the page, so the tree node's font dictionary stays without F_ZAE.
  EXPECT_FALSE(q->getRoot().getKey("/Pages").getKey("/Resources").getKey("/Font").hasKey("/F_ZAE"));
}

namespace {

// Darkest gray value in a box of a page rendered at 72 dpi (y measured from the top).
int darkest(const std::string& pdf, int x0, int y0, int x1, int y1) {
  // At 72 dpi one pixel is one point, so the box is given in page points with y counted down from
  // the top; pdftoppm writes a binary PGM to stdout.
  std::string pgm = run_capture("pdftoppm -r 72 -gray -f 1 -l 1 '" + pdf + "' 2>/dev/null");
  std::istringstream in(pgm);
  std::string magic;
  int w, h, maxv;
  in >> magic >> w >> h >> maxv;
  // Skips the single whitespace byte that ends the header, just before the pixel bytes.
  in.get();
  std::string data((std::istreambuf_iterator<char>(in)), {});
  // Returns -1 when the output is not a binary P5 graymap or holds fewer than w * h bytes; one
  // byte per pixel is assumed.
  if (magic != "P5" || data.size() < static_cast<size_t>(w) * h) return -1;
  // Starts from white and keeps the minimum, with the box clipped to the image.
  int best = 255;
  for (int y = y0; y < y1 && y < h; ++y)
    for (int x = x0; x < x1 && x < w; ++x) best = std::min(best, static_cast<int>(static_cast<unsigned char>(data[y * w + x])));
  return best;
}

}  // namespace

// Each leftover stays in force after the page's own content and would hide or misplace text drawn
// after it; the stamped page must still show a dark page number.
TEST(WatermarkRendering, StampShowsWhateverStateThePageLeavesOpen) {
  // The page number of a letter page lies around y 25..33 from the bottom, x 267..345.
  const char* leftovers[] = {
      "0.01 0 0 0.01 0 0 cm",          // an unclosed transformation
      "0 0 1 1 re W n",                // a clip to a tiny corner
      "3 Tr",                          // invisible text
      "q q q 5 0 0 5 0 0 cm",          // unbalanced saves
  };
  TempDir dir;
  Invoker inv;
  for (const char* left : leftovers) {
    SCOPED_TRACE(left);
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf"), plain = dir.file("plain.pdf");
    write_box_pdf(in, "/MediaBox [0 0 612 792]", "", left);
    auto a = inv.call("cmd_watermark_pdf", stamp_args(in, out, {{"watermarkText", nullptr}, {"pageNumbers", true}}));
    ASSERT_TRUE(a.ok()) << a.body;
    // Rows 756 to 770 from the top are 22 to 36 points above the bottom, around the page number at
    // y 25; any pixel under 160 counts as the number being shown.
    EXPECT_LT(darkest(out, 262, 792 - 36, 350, 792 - 22), 160);
    // Appended after the page's content without the enclosing q ... Q, it would not show.
    write_box_pdf(plain, "/MediaBox [0 0 612 792]", "",
                  std::string(left) + "\n" + "q\n0.3 0.3 0.3 rg\nBT\n/F1 10 Tf\n1 0 0 1 267.50 25.00 Tm\n(Trang 1 / 1)\nTj\nET\nQ\n");
    // The control draws the same number with F1 straight after the leftover, and nothing dark may
    // appear in the box.
    EXPECT_GT(darkest(plain, 262, 792 - 36, 350, 792 - 22), 200);
  }
}

// A non-ASCII watermark and page-number format switch to a Type0 font, F_ZAE_U, with Identity-H, a
// ToUnicode stream and an embedded FontFile2.
TEST(WatermarkUnicode, VietnameseTextUsesTheEmbeddedFont) {
  TempDir dir;
  std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  write_simple_pdf(in, {"BT /F1 12 Tf 72 700 Td (Body one) Tj ET", "BT /F1 12 Tf 72 700 Td (Body two) Tj ET"});
  const std::string text = "BẢN QUYỀN - PELVARO";
  // The format's {n} and {total} are filled in for each page, so page 2 must read "Trang 2 trên
  // 2".
  auto a = Invoker().call("cmd_watermark_pdf", stamp_args(in, out,
                                                          {{"watermarkText", text},
                                                           {"rotation", 0},
                                                           {"pageNumbers", true},
                                                           {"pageNumberFormat", "Trang {n} trên {total}"}}));
  ASSERT_TRUE(a.ok()) << a.body;
  std::string extracted = tool_output("pdftotext -raw '" + out + "' -");
  EXPECT_NE(extracted.find(text), std::string::npos) << extracted;
  EXPECT_NE(extracted.find("Trang 2 trên 2"), std::string::npos) << extracted;
  EXPECT_NE(extracted.find("Body two"), std::string::npos) << extracted;
  // Our own reader agrees with the font's ToUnicode map.
  ASSERT_TRUE(Invoker().call("cmd_pdf_to_text", json{{"file", out}, {"outputPath", dir.file("out.txt")}}).ok());
  std::string ours = read_file(dir.file("out.txt"));
  // The reader gives the page's body text, then the watermark, then the page number, each on its
  // own line.
  EXPECT_NE(ours.find("Body two\n" + text + "\nTrang 2 trên 2\n"), std::string::npos) << ours;

  auto q = open_pdf(out);
  QPDFObjectHandle page = q->getAllPages().at(0);
  QPDFObjectHandle font = page.getKey("/Resources").getKey("/Font").getKey("/F_ZAE_U");
  ASSERT_TRUE(font.isDictionary());
  EXPECT_EQ(font.getKey("/Subtype").getName(), "/Type0");
  EXPECT_EQ(font.getKey("/Encoding").getName(), "/Identity-H");
  EXPECT_TRUE(font.getKey("/ToUnicode").isStream());
  QPDFObjectHandle cid = font.getKey("/DescendantFonts").getArrayItem(0);
  EXPECT_TRUE(cid.getKey("/FontDescriptor").getKey("/FontFile2").isStream());
  std::string stamp = content_streams(page).back();
  // Size 32.0 with the unrotated matrix, minus zero included.
  EXPECT_NE(stamp.find("/F_ZAE_U 32.0 Tf\n1.0000 0.0000 -0.0000 1.0000 "), std::string::npos) << stamp;
  // There is no literal string at all: Identity-H text is written as hex glyph ids.
  EXPECT_EQ(stamp.find('('), std::string::npos) << "glyph ids go into hex strings";

  // Real widths: the unrotated text is centred on the page.
  std::string bbox = tool_output("pdftotext -bbox -f 1 -l 1 '" + out + "' -");
  // The left edge of the first word and the right edge of the last word give the drawn extent of
  // the watermark.
  double left = 1e9, right = -1e9;
  for (const char* word : {"BẢN", "PELVARO"}) {
    auto at = bbox.find(std::string(">") + word + "<");
    ASSERT_NE(at, std::string::npos) << bbox;
    // pdftotext -bbox writes each word as an element whose attributes come before its text, so the
    // search goes back to the start of that element.
    auto line = bbox.rfind("<word", at);
    double x0, x1;
    // The offset of 6 skips past xMin=" to the number.
    ASSERT_EQ(std::sscanf(bbox.c_str() + bbox.find("xMin=\"", line) + 6, "%lf", &x0), 1);
    ASSERT_EQ(std::sscanf(bbox.c_str() + bbox.find("xMax=\"", line) + 6, "%lf", &x1), 1);
    left = std::min(left, x0);
    right = std::max(right, x1);
  }
  // The watermark must be centred within 2 points of the letter page's middle, 306, which only the
  // embedded font's glyph widths can give.
  EXPECT_NEAR((left + right) / 2, 306.0, 2.0);
}

// Load errors and save errors each carry their own prefix followed by the cause; a failing call
// must leave no output, no temporary file and an untouched input.
TEST(WatermarkFailures, ErrorTextsAndNothingHalfWritten) {
  TempDir dir;
  Invoker inv;
  std::string in = dir.file("in.pdf");
  write_simple_pdf(in, {"BT /F1 12 Tf (a) Tj ET"});
  const std::string before = read_file(in);

  write_file(dir.file("junk.pdf"), "this is not a pdf");
  write_file(dir.file("a-file"), "x");
  struct Case {
    std::string input, output, prefix;
  } cases[] = {
      {dir.file("missing.pdf"), dir.file("o1.pdf"), "Lỗi tải PDF: "},
      {dir.file("junk.pdf"), dir.file("o2.pdf"), "Lỗi tải PDF: "},
      {dir.path(), dir.file("o3.pdf"), "Lỗi tải PDF: "},
      {in, dir.file("a-file/out.pdf"), "Lỗi lưu file: "},
      {in, dir.path(), "Lỗi lưu file: "},
  };
  // The five cases are a missing file, a non-PDF and a directory as input, then an output path
  // below a regular file and a directory as output.
  for (auto& c : cases) {
    SCOPED_TRACE(c.input + " -> " + c.output);
    auto a = inv.call("cmd_watermark_pdf", stamp_args(c.input, c.output));
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.body.rfind(c.prefix, 0), 0u) << a.body;
    // More than three bytes past the prefix shows that a cause was added.
    EXPECT_GT(a.body.size(), c.prefix.size() + 3) << "the cause follows";
  }
  for (const char* f : {"o1.pdf", "o2.pdf", "o3.pdf"}) EXPECT_FALSE(file_exists(dir.file(f)));
  EXPECT_EQ(read_file(in), before);
  // ls -A lists hidden names too, so a leftover temporary file whose name holds the searched
  // marker would be counted.
  EXPECT_EQ(run_capture("ls -A '" + dir.path() + "' | grep -c pelvaro"), "0\n") << "no temporary file left";

  // The input named as the output is replaced by the stamped document.
  ASSERT_TRUE(inv.call("cmd_watermark_pdf", stamp_args(in, in)).ok());
  EXPECT_NE(last_stream(in).find("(HELLO)"), std::string::npos);
}

// Malformed entries on the page are tolerated: the watermark and the page number both still land
// in the last stream.
TEST(WatermarkFailures, OddStructuresAreStampedWithoutFailing) {
  struct Case {
    const char* name;
    std::string page;
    // Object 5 defaults to null so that the numbering stays 1 to 5; the case where Contents refers
    // to a number sets it to 12.
    std::string obj5 = "null";
  } cases[] = {
      {"Resources is a number", "<< /Type /Page /Parent 2 0 R /Resources 7 /Contents 4 0 R >>"},
      {"Font is an array", "<< /Type /Page /Parent 2 0 R /Resources << /Font [1 2] >> /Contents 4 0 R >>"},
      {"Resources refers to a missing object", "<< /Type /Page /Parent 2 0 R /Resources 40 0 R /Contents 4 0 R >>"},
      {"Contents refers to a number", "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>", "12"},
      {"Contents refers to a missing object", "<< /Type /Page /Parent 2 0 R /Contents 40 0 R >>"},
      {"Contents is a name", "<< /Type /Page /Parent 2 0 R /Contents /Nope >>"},
      {"MediaBox of strings", "<< /Type /Page /Parent 2 0 R /MediaBox [(a) (b) (c) (d)] /Contents 4 0 R >>"},
      {"MediaBox reversed", "<< /Type /Page /Parent 2 0 R /MediaBox [612 792 0 0] /Contents 4 0 R >>"},
  };
  TempDir dir;
  Invoker inv;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Objects 1 to 5 are the catalog, a tree without a MediaBox, the case's page, a "0 0 m"
    // content stream and obj5.
    write_pdf(dir.file("in.pdf"), {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", c.page,
                                   stream_obj("0 0 m"), c.obj5});
    auto a = inv.call("cmd_watermark_pdf", stamp_args(dir.file("in.pdf"), dir.file("out.pdf"), {{"pageNumbers", true}}));
    ASSERT_TRUE(a.ok()) << a.body;
    std::string stamp = last_stream(dir.file("out.pdf"));
    EXPECT_NE(stamp.find("(HELLO)\nTj"), std::string::npos) << stamp;
    EXPECT_NE(stamp.find("(Trang 1 / 1)\nTj"), std::string::npos) << stamp;
  }
}

// Argument errors name the offending key and command in a fixed prefix, and nothing is written.
// out is removed before each call, so whether it exists shows whether the command ran.
TEST(StampCommandArguments, ReadInOrderAndRefusedBeforeAnyWork) {
  TempDir dir;
  write_simple_pdf(dir.file("in.pdf"), {"BT /F1 12 Tf (a) Tj ET"});
  const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  struct Case {
    std::string command;
    json args;
    std::string error;  // empty: accepted
  } cases[] = {
      {"cmd_watermark_pdf", stamp_args(in, out, {{"rotation", 45.5}}), "invalid args `rotation` for command `cmd_watermark_pdf`: "},
      {"cmd_watermark_pdf", stamp_args(in, out, {{"opacity", "0.5"}}), "invalid args `opacity` for command `cmd_watermark_pdf`: "},
      {"cmd_watermark_pdf", json{{"outputPath", out}}, "invalid args `file` for command `cmd_watermark_pdf`: command cmd_watermark_pdf missing required key file"},
      {"cmd_watermark_pdf", stamp_args(in, out, {{"opacity", 1}, {"size", 0.35}, {"watermarkText", nullptr}}), ""},
      {"cmd_edit_metadata", json{{"file", in}, {"title", 5}, {"stripAll", false}, {"outputPath", out}},
       "invalid args `title` for command `cmd_edit_metadata`: "},
      {"cmd_edit_metadata", json{{"file", in}, {"outputPath", out}},
       "invalid args `stripAll` for command `cmd_edit_metadata`: command cmd_edit_metadata missing required key stripAll"},
      {"cmd_edit_metadata", json{{"file", in}, {"stripAll", true}, {"outputPath", out}}, ""},
      {"cmd_pdf_to_text", json{{"file", in}}, "invalid args `outputPath` for command `cmd_pdf_to_text`: command cmd_pdf_to_text missing required key outputPath"},
  };
  Invoker inv;
  // Rotation 45.5 is refused while opacity 1 and size 0.35 are accepted, so an integer fills a
  // real-valued key but a real does not fill an integer one; a number given as a string is
  // refused.
  for (auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    // A failed remove, when out does not exist, is ignored.
    std::remove(out.c_str());
    auto a = inv.call(c.command, c.args);
    if (c.error.empty()) {
      EXPECT_TRUE(a.ok()) << a.body;
      EXPECT_TRUE(file_exists(out));
    } else {
      ASSERT_FALSE(a.ok());
      // Only the expected prefix is compared; where that prefix is the whole missing-key message,
      // the full text is checked.
      EXPECT_EQ(a.body.substr(0, c.error.size()), c.error);
      EXPECT_FALSE(file_exists(out));
    }
  }
}
