#include "pdf/stamp.h"

#include <cmath>
#include <cstdio>
#include <set>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/document.h"
#include "pdf/literal_string.h"
#include "pdf/text_string.h"
#include "pdf/unicode_font.h"
#include "platform/fs.h"

namespace pelvaro::pdf {

std::string fixed(float v, int decimals) {
  char b[64];
  // glibc prints the exact binary value, so an exact tie goes to the even digit.
  std::snprintf(b, sizeof b, "%.*f", decimals, static_cast<double>(v));
  return b;
}

static void replace_all(std::string& s, const std::string& from, const std::string& to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

std::string page_number_text(const std::string& format, uint32_t n, uint32_t total) {
  std::string t = format;
  replace_all(t, "{n}", std::to_string(n));
  replace_all(t, "{total}", std::to_string(total));
  return t;
}

namespace {

constexpr float kHalfA4W = 297.64f;
constexpr float kHalfA4H = 420.945f;
constexpr const char* kFontName = "/F_ZAE";
constexpr const char* kUnicodeFontName = "/F_ZAE_U";

bool blank(const std::string& s) {
  for (unsigned char c : s)
    if (!std::isspace(c)) return false;
  return true;
}

struct Box {
  float cx = kHalfA4W, cy = kHalfA4H, bottom = 0;
};

// The value of an attribute the page has or inherits from its page-tree nodes.
QPDFObjectHandle inherited(QPDFObjectHandle page, const char* key) {
  std::set<QPDFObjGen> seen;
  QPDFObjectHandle node = page;
  for (int depth = 0; node.isDictionary() && depth < 1000; ++depth) {
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) break;
    if (node.hasKey(key)) return node.getKey(key);
    node = node.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

Box page_box(QPDFObjectHandle page) {
  Box b;
  if (!page.isDictionary()) return b;
  QPDFObjectHandle mb = page.getKey("/MediaBox");
  if (!(mb.isArray() && mb.getArrayNItems() >= 4)) mb = inherited(page, "/MediaBox");
  if (!(mb.isArray() && mb.getArrayNItems() >= 4)) return b;
  auto num = [&](int i, float& out) {
    QPDFObjectHandle e = mb.getArrayItem(i);
    if (!e.isNumber()) return false;
    out = static_cast<float>(e.getNumericValue());
    return true;
  };
  float x0 = 0, y0 = 0, x1, y1;
  bool has_x0 = num(0, x0), has_y0 = num(1, y0);
  if (!has_x0) x0 = 0;
  if (!has_y0) y0 = 0;
  if (num(2, x1)) b.cx = (x0 + x1) / 2.0f;
  if (num(3, y1)) {
    b.cy = (y0 + y1) / 2.0f;
    b.bottom = std::min(y0, y1);
  }
  return b;
}

struct Trig {
  float c, s, g;
};

std::string watermark_piece(const Trig& t, float size, const std::string& operand, const char* font, float x, float y) {
  std::string g = fixed(t.g, 2);
  return "q\n" + g + " " + g + " " + g + " rg\nBT\n" + font + " " + fixed(size, 1) + " Tf\n" + fixed(t.c, 4) + " " +
         fixed(t.s, 4) + " " + fixed(-t.s, 4) + " " + fixed(t.c, 4) + " " + fixed(x, 2) + " " + fixed(y, 2) +
         " Tm\n" + operand + "\nTj\nET\nQ\n";
}

std::string page_number_piece(const std::string& operand, const char* font, float x, float y) {
  return std::string("q\n0.3 0.3 0.3 rg\nBT\n") + font + " 10 Tf\n1 0 0 1 " + fixed(x, 2) + " " + fixed(y, 2) +
         " Tm\n" + operand + "\nTj\nET\nQ\n";
}

// Registers the fonts in the page's resources. A page that inherits its resources gets its own
// copy of them, so what it inherited (fonts, images) stays visible to its content.
void register_fonts(QPDFObjectHandle page, QPDFObjectHandle font, QPDFObjectHandle unicode_font) {
  if (!page.hasKey("/Resources")) {
    QPDFObjectHandle from = inherited(page.getKey("/Parent"), "/Resources");
    page.replaceKey("/Resources", from.isDictionary() ? from.shallowCopy() : QPDFObjectHandle::newDictionary());
  }
  QPDFObjectHandle res = page.getKey("/Resources");
  if (!res.isDictionary()) return;
  if (!res.hasKey("/Font")) res.replaceKey("/Font", QPDFObjectHandle::newDictionary());
  QPDFObjectHandle fonts = res.getKey("/Font");
  if (!fonts.isDictionary()) return;
  fonts.replaceKey(kFontName, font);
  if (!unicode_font.isNull()) fonts.replaceKey(kUnicodeFontName, unicode_font);
}

// The page's own content is enclosed in q ... Q before the stamp, so whatever graphics state,
// clip or text mode it leaves open cannot move, clip or hide the stamp. An array that other pages
// may share is never appended to: the page gets a new array.
void append_content(QPDF& doc, QPDFObjectHandle page, QPDFObjectHandle stamp, QPDFObjectHandle& q,
                    QPDFObjectHandle& Q) {
  auto wrappers = [&] {
    if (q.isNull()) {
      q = doc.makeIndirectObject(QPDFObjectHandle::newStream(&doc, "q\n"));
      Q = doc.makeIndirectObject(QPDFObjectHandle::newStream(&doc, "Q\n"));
    }
  };
  QPDFObjectHandle c = page.getKey("/Contents");
  std::vector<QPDFObjectHandle> items;
  if (c.isArray()) {
    wrappers();
    items.push_back(q);
    for (auto& e : c.getArrayAsVector()) items.push_back(e);
    items.push_back(Q);
  } else if (c.isIndirect() && c.isStream()) {
    wrappers();
    items = {q, c, Q};
  }
  items.push_back(stamp);
  page.replaceKey("/Contents", QPDFObjectHandle::newArray(items));
}

}  // namespace

std::expected<std::string, std::string> watermark_pdf(const std::string& input, const StampOptions& o,
                                                      const std::string& output) {
  auto loaded = load(input);
  if (!loaded) return std::unexpected("Lỗi tải PDF: " + loaded.error());
  Doc doc = std::move(*loaded);
  try {
    QPDF& q = *doc;
    std::vector<QPDFObjectHandle> pages = pdf::pages(q);
    uint32_t total = static_cast<uint32_t>(pages.size());
    QPDFObjectHandle font = q.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));

    float theta = static_cast<float>(o.rotation) * 3.1415927f / 180.0f;
    Trig trig{std::cos(theta), std::sin(theta), 1.0f - o.opacity * 0.5f};
    bool watermark = o.watermark_text && !blank(*o.watermark_text);
    const std::string format = o.page_number_format.value_or("Trang {n} / {total}");

    // Text outside ASCII is drawn with the embedded Unicode font, subset to what is drawn.
    UnicodeFontSubset unicode;
    if (watermark && !is_ascii(*o.watermark_text)) unicode.add_text(*o.watermark_text);
    if (o.page_numbers && !is_ascii(format))
      for (uint32_t n = 1; n <= total; ++n) unicode.add_text(page_number_text(format, n, total));
    QPDFObjectHandle unicode_font = QPDFObjectHandle::newNull();
    if (!unicode.empty()) {
      auto built = unicode.build(q);
      if (!built) return std::unexpected("Lỗi tải PDF: " + built.error());
      unicode_font = *built;
    }

    QPDFObjectHandle q_stream = QPDFObjectHandle::newNull(), Q_stream = QPDFObjectHandle::newNull();
    for (uint32_t i = 0; i < total; ++i) {
      QPDFObjectHandle page = pages[i];
      Box box = page_box(page);
      std::string content;
      bool uses_unicode = false;
      if (watermark) {
        const std::string& text = *o.watermark_text;
        if (is_ascii(text)) {
          std::string t = escape_pdf_string(text);
          float x = box.cx - static_cast<float>(t.size()) * o.size * 0.25f;
          content += watermark_piece(trig, o.size, "(" + t + ")", kFontName, x, box.cy);
        } else {
          float width = static_cast<float>(unicode.advance(text)) * o.size / 1000.0f;
          content += watermark_piece(trig, o.size, unicode.hex_string(text), kUnicodeFontName, box.cx - width / 2.0f, box.cy);
          uses_unicode = true;
        }
      }
      if (o.page_numbers) {
        std::string text = page_number_text(format, i + 1, total);
        float y = box.bottom + 25.0f;
        if (is_ascii(text)) {
          std::string t = escape_pdf_string(text);
          content += page_number_piece("(" + t + ")", kFontName, box.cx - static_cast<float>(t.size()) * 3.5f, y);
        } else {
          float width = static_cast<float>(unicode.advance(text)) * 10.0f / 1000.0f;
          content += page_number_piece(unicode.hex_string(text), kUnicodeFontName, box.cx - width / 2.0f, y);
          uses_unicode = true;
        }
      }
      if (content.empty()) continue;
      QPDFObjectHandle stream = q.makeIndirectObject(QPDFObjectHandle::newStream(&q, content));
      if (!page.isDictionary()) continue;
      register_fonts(page, font, uses_unicode ? unicode_font : QPDFObjectHandle::newNull());
      append_content(q, page, stream, q_stream, Q_stream);
    }
  } catch (const std::exception& e) {
    return std::unexpected("Lỗi tải PDF: " + describe(e));
  }
  platform::create_parent_dirs_quietly(output);
  auto saved = save(std::move(doc), output);
  if (!saved) return std::unexpected("Lỗi lưu file: " + saved.error());
  return output;
}

}  // namespace pelvaro::pdf
