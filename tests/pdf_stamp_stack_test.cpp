// Stamps on stamped files and on turned pages, read back by poppler and mupdf.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "support/stamp_fixtures.h"
#include "support/test_support.h"

using namespace pelvaro;
using namespace pelvaro::test;

namespace {

// Builds the watermark command's arguments from defaults that stamp nothing: no watermark text and
// no page numbers. Each key of `over` replaces a default or adds a new key, and the replacement is
// of the whole value, so a case only names what differs.
json stamp_args(const std::string& in, const std::string& out, json over = json::object()) {
  json a = {{"file", in},   {"watermarkText", nullptr}, {"opacity", 0.25},           {"rotation", 0},
            {"size", 32},   {"pageNumbers", false},     {"pageNumberFormat", nullptr}, {"outputPath", out}};
  for (auto it = over.begin(); it != over.end(); ++it) a[it.key()] = it.value();
  return a;
}

// A fresh Invoker serves each call. In gtest a failed ASSERT here ends only this helper, not the
// calling test, which then goes on to read an output that may not exist.
void stamp(const std::string& in, const std::string& out, json over) {
  auto a = Invoker().call("cmd_watermark_pdf", stamp_args(in, out, std::move(over)));
  ASSERT_TRUE(a.ok()) << a.body;
}

bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Two pages sharing one resource dictionary (with the font F1) and one content stream.
void write_shared_pdf(const std::string& path) {
  // The references assume `write_pdf` numbers the objects from 1 in list order. Both pages then
  // point at resource dictionary 5 and content stream 6, so whatever a stamp binds in object 5 is
  // seen by both pages.
  write_pdf(path, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R /Contents 6 0 R >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R /Contents 6 0 R >>",
                   "<< /Font << /F1 7 0 R >> >>", stream_obj("BT /F1 12 Tf 72 700 Td (Body) Tj ET"),
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// The font resource names a content stream selects with Tf.
std::vector<std::string> tf_names(const std::string& content) {
  // The names are kept in order of appearance, duplicates included. Only names of letters, digits
  // and underscores are caught: "BT /F_ZAE 10 Tf" yields "/F_ZAE".
  std::vector<std::string> out;
  std::regex tf("(/[A-Za-z0-9_]+) [0-9.]+ Tf");
  for (auto it = std::sregex_iterator(content.begin(), content.end(), tf); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

}  // namespace

// Each case stamps the output of the first stamp again and reads page 2. That page shares its
// resources and content with page 1, so it shows whether the shared dictionary was changed for
// both pages.
TEST(StampStack, SecondStampLeavesTheFirstReadable) {
  // The first stamp's Unicode font subset only holds its own glyphs: if the second stamp rebound
  // its name, the first text would come out as other letters.
  struct Case {
    const char* name;
    json first, second;
    std::vector<std::string> texts;
  } cases[] = {
      {"Vietnamese over Vietnamese",
       {{"watermarkText", "xyz ậx"}, {"pageNumbers", true}, {"pageNumberFormat", "Trang {n} trên {total}"}},
       {{"watermarkText", "BẢN QUYỀN"}, {"rotation", 90}},
       {"xyz ậx", "Trang 2 trên 2", "BẢN QUYỀN"}},
      {"ASCII over ASCII", {{"watermarkText", "HELLO"}}, {{"pageNumbers", true}}, {"HELLO", "Trang 2 / 2"}},
      {"Vietnamese over ASCII", {{"watermarkText", "FIRST"}}, {{"watermarkText", "Đã duyệt"}, {"rotation", 90}},
       {"FIRST", "Đã duyệt"}},
  };
  TempDir dir;
  const std::string in = dir.file("in.pdf"), once = dir.file("once.pdf"), twice = dir.file("twice.pdf");
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The input is rewritten for each case, so the cases share only file names.
    write_shared_pdf(in);
    stamp(in, once, c.first);
    stamp(once, twice, c.second);
    std::string poppler = tool_output("pdftotext -f 2 -l 2 '" + twice + "' -");
    std::string mupdf = tool_output("mutool draw -q -F txt -o - '" + twice + "' 2");
    for (auto& t : c.texts) {
      EXPECT_TRUE(has(poppler, t)) << t << " in\n" << poppler;
      EXPECT_TRUE(has(mupdf, t)) << t << " in\n" << mupdf;
    }
    // The page's own text must survive under both stamps.
    EXPECT_TRUE(has(poppler, "Body")) << poppler;

    // Every name a stamp selects is bound, and no two stamps share one.
    auto q = open_pdf(twice);
    for (QPDFObjectHandle page : q->getAllPages()) {
      auto streams = content_streams(page);
      // q, q, the page, Q, the first stamp, Q, the second stamp
      ASSERT_EQ(streams.size(), 7u);
      QPDFObjectHandle fonts = page.getKey("/Resources").getKey("/Font");
      // Indexes 4 and 6 are the two stamps in the order given in the comment above.
      auto first = tf_names(streams[4]), second = tf_names(streams[6]);
      // A name used by both stamps would mean the second stamp rebound the first one's font.
      for (auto& n : first) EXPECT_EQ(std::count(second.begin(), second.end(), n), 0) << n;
      for (auto& n : first) EXPECT_TRUE(fonts.getKey(n).isDictionary()) << n;
      for (auto& n : second) EXPECT_TRUE(fonts.getKey(n).isDictionary()) << n;
      // The input's own font binding must still be there for the page's text.
      EXPECT_TRUE(fonts.getKey("/F1").isDictionary());
    }
  }
}

// After one stamp on a page without earlier stamps, the watermark selects the fixed name /F_ZAE_U
// and the page number /F_ZAE. The shared dictionary then holds exactly those two names beside /F1.
TEST(StampStack, NamesStayThePartsOnAPageNeverStamped) {
  TempDir dir;
  write_shared_pdf(dir.file("in.pdf"));
  stamp(dir.file("in.pdf"), dir.file("out.pdf"), {{"watermarkText", "BẢN"}, {"pageNumbers", true}});
  auto q = open_pdf(dir.file("out.pdf"));
  for (QPDFObjectHandle page : q->getAllPages()) {
    auto names = tf_names(content_streams(page).back());
    EXPECT_EQ(names, (std::vector<std::string>{"/F_ZAE_U", "/F_ZAE"}));
  }
  QPDFObjectHandle first = q->getAllPages()[0];
  auto keys = first.getKey("/Resources").getKey("/Font").getKeys();
  EXPECT_EQ(keys, (std::set<std::string>{"/F1", "/F_ZAE", "/F_ZAE_U"}));
}

// `pageNumbers` stays false from the defaults, so only the watermark text decides whether anything
// is stamped.
TEST(StampStack, WhiteSpaceOfEveryKindIsBlank) {
  struct Case {
    const char* text;
    bool stamps;
  } cases[] = {
      {"\u00A0\u3000", false},  {" \t\u2003\u202F\u205F\u1680\u0085 ", false}, {"\u2028\u2029\r\n", false},
      {"\u00A0x\u3000", true},  {"\u200B", true},  // zero-width space is no White_Space
  };
  TempDir dir;
  write_simple_pdf(dir.file("in.pdf"), {"BT /F1 12 Tf 72 700 Td (Body) Tj ET"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    stamp(dir.file("in.pdf"), dir.file("out.pdf"), {{"watermarkText", c.text}});
    auto q = open_pdf(dir.file("out.pdf"));
    // One stream means the page was left as it was. Four means the page's content was wrapped in q
    // and Q, with the stamp after it.
    EXPECT_EQ(content_streams(q->getAllPages().at(0)).size(), c.stamps ? 4u : 1u);
  }
}

namespace {

// A box in pdftotext's coordinates, with y growing downwards: (x0, y0) is the top left corner and
// (x1, y1) the bottom right.
struct Word {
  std::string text;
  double x0, y0, x1, y1;
};

// Words of page 1 as pdftotext -bbox places them on the shown page (origin top left), with its size.
std::vector<Word> bbox_words(const std::string& pdf, double& width, double& height) {
  // `width` and `height` stay 0 when no page element is found. Word text is the raw XML text, and
  // entities in it are not decoded.
  std::string xml = tool_output("pdftotext -bbox -f 1 -l 1 '" + pdf + "' -");
  std::smatch m;
  std::regex page("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\"");
  width = height = 0;
  if (std::regex_search(xml, m, page)) {
    width = std::stod(m[1]);
    height = std::stod(m[2]);
  }
  std::vector<Word> out;
  // The attributes must come in the order xMin, yMin, xMax, yMax. Words are returned in the order
  // pdftotext writes them.
  std::regex word("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), word); it != std::sregex_iterator(); ++it)
    out.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  return out;
}

// A character of mupdf's XML: itself, or a hexadecimal character reference.
std::string xml_char(const std::string& c) {
  // Only &amp;, &lt; and &quot; are mapped; every other character or entity comes back as written.
  if (c.rfind("&#x", 0) != 0) return c == "&amp;" ? "&" : c == "&lt;" ? "<" : c == "&quot;" ? "\"" : c;
  // The code point is written as UTF-8 of at most three bytes. For example "&#x1ea2;" gives
  // 0x1EA2, which encodes as E1 BA A2.
  uint32_t cp = std::stoul(c.substr(3), nullptr, 16);
  std::string out;
  if (cp < 0x80) out += char(cp);
  else if (cp < 0x800) out += {char(0xC0 | cp >> 6), char(0x80 | (cp & 0x3F))};
  else out += {char(0xE0 | cp >> 12), char(0x80 | (cp >> 6 & 0x3F)), char(0x80 | (cp & 0x3F))};
  return out;
}

// The writing direction mupdf gives each line of page 1, keyed by the line's text.
std::map<std::string, std::pair<double, double>> mupdf_directions(const std::string& pdf) {
  std::string xml = tool_output("mutool draw -q -F stext -o - '" + pdf + "' 1");
  std::map<std::string, std::pair<double, double>> out;
  // The lazy body match keeps each match to a single line element. The line's text is built from
  // the c attributes of its characters.
  std::regex line("<line [^>]*dir=\"([-0-9.e]+) ([-0-9.e]+)\"[^>]*>([\\s\\S]*?)</line>");
  std::regex ch("c=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), line); it != std::sregex_iterator(); ++it) {
    std::string body = (*it)[3], text;
    for (auto c = std::sregex_iterator(body.begin(), body.end(), ch); c != std::sregex_iterator(); ++c) text += xml_char((*c)[1]);
    // A later line with the same text replaces an earlier one's direction.
    out[text] = {std::stod((*it)[1]), std::stod((*it)[2])};
  }
  return out;
}

// A letter page turned by `own` (its own Rotate entry text) or `tree` (its page-tree node's).
void write_turned_pdf(const std::string& path, const std::string& own, const std::string& tree,
                      const std::string& box = "/MediaBox [0 0 612 792]") {
  // An empty `own` or `tree` leaves that /Rotate out. A /Rotate on the Pages node is inherited by
  // the page unless the page has its own.
  write_pdf(path, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 " + tree + " >>",
                   "<< /Type /Page /Parent 2 0 R " + box + " " + own +
                       " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                   stream_obj("BT /F1 12 Tf 72 700 Td (Body) Tj ET"),
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

}  // namespace

TEST(StampTurned, PageNumberAtTheShownBottomCentreAndUpright) {
  struct Case {
    const char* name;
    std::string own, tree, box;
    // This is the page size as shown. A turn of 90 or 270 swaps the box's sides, so [100 50 400
    // 850] (300 by 800) shows as 800 by 300.
    double shown_w, shown_h;
  } cases[] = {
      {"own 90", "/Rotate 90", "", "/MediaBox [0 0 612 792]", 792, 612},
      {"inherited 90", "", "/Rotate 90", "/MediaBox [0 0 612 792]", 792, 612},
      {"own 180", "/Rotate 180", "", "/MediaBox [0 0 612 792]", 612, 792},
      {"own 270", "/Rotate 270", "", "/MediaBox [0 0 612 792]", 792, 612},
      {"minus 90 is 270", "/Rotate -90", "", "/MediaBox [0 0 612 792]", 792, 612},
      {"450 is 90, box off the origin", "/Rotate 450", "", "/MediaBox [100 50 400 850]", 800, 300},
      {"own 0 over inherited 90", "/Rotate 0", "/Rotate 90", "/MediaBox [0 0 612 792]", 612, 792},
  };
  TempDir dir;
  const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_turned_pdf(in, c.own, c.tree, c.box);
    stamp(in, out, {{"watermarkText", "BẢN QUYỀN"}, {"pageNumbers", true}});
    double box_w, box_h;  // poppler gives the box unturned, the words on the page as shown
    auto words = bbox_words(out, box_w, box_h);
    const double w = c.shown_w, h = c.shown_h;
    // "Trang 1 / 1" as one run: from the first word's left to the last one's right.
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (auto& word : words) {
      if (word.text != "Trang" && word.text != "1" && word.text != "/") continue;
      left = std::min(left, word.x0);
      right = std::max(right, word.x1);
      top = std::min(top, word.y0);
      bottom = std::max(bottom, word.y1);
    }
    ASSERT_LT(left, right) << "no page number found";
    EXPECT_GT(right - left, 3 * (bottom - top)) << "runs across the shown page";
    // The 11 bytes of "Trang 1 / 1" give 38.5 points. On a page shown 792 wide the left edge is
    // 396 - 38.5 = 357.5, the same figure as in the turned streams of StreamBytes.
    EXPECT_NEAR(left, w / 2 - 11 * 3.5, 0.01) << "started 3.5 points per byte left of the centre";
    // pdftotext's bottom edge lies a little below the baseline. For a page shown 612 high that
    // edge is expected near 612 - 22.5 = 589.5, within 3 points.
    EXPECT_NEAR(bottom, h - 25 + 2.5, 3) << "its baseline 25 points above the shown bottom";

    // The watermark is centred on the shown page (real widths of the Unicode font).
    double wl = 1e9, wr = -1e9, wy = 0;
    for (auto& word : words)
      if (word.text == "BẢN" || word.text == "QUYỀN") {
        wl = std::min(wl, word.x0);
        wr = std::max(wr, word.x1);
        // `wy` takes the bottom edge of the last watermark word; it only needs to be near the
        // middle of the height.
        wy = word.y1;
      }
    ASSERT_LT(wl, wr) << "no watermark found";
    EXPECT_NEAR((wl + wr) / 2, w / 2, 2);
    EXPECT_NEAR(wy, h / 2, 10);

    auto dirs = mupdf_directions(out);
    ASSERT_TRUE(dirs.count("Trang 1 / 1")) << "mupdf lines: " << dirs.size();
    // A direction of (1, 0) reads left to right on the shown page, so the page number is upright.
    EXPECT_NEAR(dirs["Trang 1 / 1"].first, 1, 1e-3);
    EXPECT_NEAR(dirs["Trang 1 / 1"].second, 0, 1e-3);
    ASSERT_TRUE(dirs.count("BẢN QUYỀN"));
    // The watermark's default rotation is 0, so only the horizontal part of its direction is
    // checked.
    EXPECT_NEAR(dirs["BẢN QUYỀN"].first, 1, 1e-3);
  }
}

// The 45 degrees must hold on the screen for every turn, whatever /Rotate the page has.
TEST(StampTurned, WatermarkAngleIsMeasuredOnTheShownPage) {
  // mupdf's direction has y downwards: 45 degrees anticlockwise on screen is (0.7071, -0.7071).
  TempDir dir;
  const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  for (const char* turn : {"/Rotate 0", "/Rotate 90", "/Rotate 180", "/Rotate 270"}) {
    SCOPED_TRACE(turn);
    write_turned_pdf(in, turn, "");
    stamp(in, out, {{"watermarkText", "HELLO"}, {"rotation", 45}});
    auto dirs = mupdf_directions(out);
    ASSERT_TRUE(dirs.count("HELLO"));
    EXPECT_NEAR(dirs["HELLO"].first, std::sqrt(0.5), 1e-3);
    EXPECT_NEAR(dirs["HELLO"].second, -std::sqrt(0.5), 1e-3);
  }
}

// The cases cover /Rotate 45, which counts as unturned, and /Rotate 360, which matches 0.
TEST(StampTurned, StreamBytes) {
  // Unturned pages keep the template byte for byte; a turned one wraps it in the turning matrix.
  const std::string pn = "q\n0.3 0.3 0.3 rg\nBT\n/F_ZAE 10 Tf\n1 0 0 1 ";
  const std::string tail = " Tm\n(Trang 1 / 1)\nTj\nET\nQ\n";
  struct Case {
    std::string own, box, expected;
  } cases[] = {
      {"", "/MediaBox [0 0 612 792]", pn + "267.50 25.00" + tail},
      {"/Rotate 0", "/MediaBox [0 0 612 792]", pn + "267.50 25.00" + tail},
      {"/Rotate 360", "/MediaBox [0 0 612 792]", pn + "267.50 25.00" + tail},
      {"/Rotate 45", "/MediaBox [0 0 612 792]", pn + "267.50 25.00" + tail},
      {"/Rotate 90", "/MediaBox [0 0 612 792]", "q\n0 1 -1 0 612.0000 0.0000 cm\n" + pn + "357.50 25.00" + tail + "Q\n"},
      {"/Rotate 180", "/MediaBox [10 20 622 812]", "q\n-1 0 0 -1 622.0000 812.0000 cm\n" + pn + "267.50 25.00" + tail + "Q\n"},
      {"/Rotate 270", "/MediaBox [0 0 612 792]", "q\n0 -1 1 0 0.0000 792.0000 cm\n" + pn + "357.50 25.00" + tail + "Q\n"},
  };
  TempDir dir;
  for (auto& c : cases) {
    SCOPED_TRACE(c.own);
    write_turned_pdf(dir.file("in.pdf"), c.own, "", c.box);
    stamp(dir.file("in.pdf"), dir.file("out.pdf"), {{"pageNumbers", true}});
    auto q = open_pdf(dir.file("out.pdf"));
    // The comparison is byte for byte, so any change in number formatting or in the order of
    // operators fails this test.
    EXPECT_EQ(content_streams(q->getAllPages().at(0)).back(), c.expected);
  }
}
