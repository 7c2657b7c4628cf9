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

// Unicode White_Space.
bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool blank(const std::string& s) {
  for (char32_t c : utf8_to_codepoints(s))
    if (!white_space(c)) return false;
  return true;
}

struct Box {
  float cx = kHalfA4W, cy = kHalfA4H, bottom = 0;
  // The box's corners, normalised, for pages shown turned.
  float left = 0, lower = 0, right = 2 * kHalfA4W, upper = 2 * kHalfA4H;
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
  float x0 = 0, y0 = 0, x1 = 2 * kHalfA4W, y1 = 2 * kHalfA4H;
  bool has_x0 = num(0, x0), has_y0 = num(1, y0);
  if (!has_x0) x0 = 0;
  if (!has_y0) y0 = 0;
  if (num(2, x1)) b.cx = (x0 + x1) / 2.0f;
  else x1 = x0 + 2 * kHalfA4W;
  if (num(3, y1)) {
    b.cy = (y0 + y1) / 2.0f;
    b.bottom = std::min(y0, y1);
  } else {
    y1 = y0 + 2 * kHalfA4H;
  }
  b.left = std::min(x0, x1);
  b.right = std::max(x0, x1);
  b.lower = std::min(y0, y1);
  b.upper = std::max(y0, y1);
  return b;
}

// The page's Rotate (own or inherited) as 0, 90, 180 or 270 degrees clockwise; a value that is
// not a multiple of 90 is ignored, as viewers do.
int page_turn(QPDFObjectHandle page) {
  QPDFObjectHandle r = inherited(page, "/Rotate");
  if (!r.isInteger()) return 0;
  long long v = r.getIntValue() % 360;
  if (v < 0) v += 360;
  return v % 90 == 0 ? static_cast<int>(v) : 0;
}

// Where the stamp is laid out: the box itself, or for a turned page the page as it is shown,
// with the matrix that takes the shown page's coordinates into the box.
struct Frame {
  float cx, cy, bottom;
  std::string matrix;  // empty for an unturned page
};

Frame stamp_frame(const Box& b, int turn) {
  if (turn == 0) return {b.cx, b.cy, b.bottom, ""};
  const float w = b.right - b.left, h = b.upper - b.lower;
  const float shown_w = turn == 180 ? w : h, shown_h = turn == 180 ? h : w;
  auto f = [](float v) { return fixed(v, 4); };
  std::string m;
  if (turn == 90) m = "0 1 -1 0 " + f(b.right) + " " + f(b.lower);
  else if (turn == 180) m = "-1 0 0 -1 " + f(b.right) + " " + f(b.upper);
  else m = "0 -1 1 0 " + f(b.left) + " " + f(b.upper);
  return {shown_w / 2.0f, shown_h / 2.0f, 0.0f, m + " cm\n"};
}

struct Trig {
  float c, s, g;
};

std::string watermark_piece(const Trig& t, float size, const std::string& operand, const std::string& font, float x, float y) {
  std::string g = fixed(t.g, 2);
  return "q\n" + g + " " + g + " " + g + " rg\nBT\n" + font + " " + fixed(size, 1) + " Tf\n" + fixed(t.c, 4) + " " +
         fixed(t.s, 4) + " " + fixed(-t.s, 4) + " " + fixed(t.c, 4) + " " + fixed(x, 2) + " " + fixed(y, 2) +
         " Tm\n" + operand + "\nTj\nET\nQ\n";
}

std::string page_number_piece(const std::string& operand, const std::string& font, float x, float y) {
  return "q\n0.3 0.3 0.3 rg\nBT\n" + font + " 10 Tf\n1 0 0 1 " + fixed(x, 2) + " " + fixed(y, 2) +
         " Tm\n" + operand + "\nTj\nET\nQ\n";
}

// The page's font dictionary, made when missing. A page that inherits its resources gets its own
// copy of them, so what it inherited (fonts, images) stays visible to its content. Null when a
// value on the way is neither a dictionary nor a reference to one.
QPDFObjectHandle font_dictionary(QPDFObjectHandle page) {
  if (!page.hasKey("/Resources")) {
    QPDFObjectHandle from = inherited(page.getKey("/Parent"), "/Resources");
    page.replaceKey("/Resources", from.isDictionary() ? from.shallowCopy() : QPDFObjectHandle::newDictionary());
  }
  QPDFObjectHandle res = page.getKey("/Resources");
  if (!res.isDictionary()) return QPDFObjectHandle::newNull();
  if (!res.hasKey("/Font")) res.replaceKey("/Font", QPDFObjectHandle::newDictionary());
  QPDFObjectHandle fonts = res.getKey("/Font");
  return fonts.isDictionary() ? fonts : QPDFObjectHandle::newNull();
}

// A resource name for `font` that the page does not use for anything else yet: an earlier stamp
// may have bound the same name to another font, which its content still needs.
std::string free_name(QPDFObjectHandle fonts, const std::string& base, QPDFObjectHandle font) {
  if (!fonts.isDictionary()) return base;
  auto free = [&](const std::string& name) {
    if (!fonts.hasKey(name)) return true;
    QPDFObjectHandle v = fonts.getKey(name);
    return v.isIndirect() && v.getObjGen() == font.getObjGen();
  };
  if (free(base)) return base;
  for (unsigned i = 1;; ++i)
    if (std::string name = base + std::to_string(i); free(name)) return name;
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
    for (uint32_t i = 0; i < total && (watermark || o.page_numbers); ++i) {
      QPDFObjectHandle page = pages[i];
      const Frame frame = stamp_frame(page_box(page), page_turn(page));
      QPDFObjectHandle fonts = page.isDictionary() ? font_dictionary(page) : QPDFObjectHandle::newNull();
      const std::string font_name = free_name(fonts, kFontName, font);
      std::string unicode_name = kUnicodeFontName;
      if (!unicode_font.isNull()) unicode_name = free_name(fonts, unicode_name, unicode_font);

      std::string content;
      bool uses_unicode = false;
      if (watermark) {
        const std::string& text = *o.watermark_text;
        if (is_ascii(text)) {
          std::string t = escape_pdf_string(text);
          float x = frame.cx - static_cast<float>(t.size()) * o.size * 0.25f;
          content += watermark_piece(trig, o.size, "(" + t + ")", font_name, x, frame.cy);
        } else {
          float width = static_cast<float>(unicode.advance(text)) * o.size / 1000.0f;
          content += watermark_piece(trig, o.size, unicode.hex_string(text), unicode_name, frame.cx - width / 2.0f,
                                     frame.cy);
          uses_unicode = true;
        }
      }
      if (o.page_numbers) {
        std::string text = page_number_text(format, i + 1, total);
        float y = frame.bottom + 25.0f;
        if (is_ascii(text)) {
          std::string t = escape_pdf_string(text);
          content += page_number_piece("(" + t + ")", font_name, frame.cx - static_cast<float>(t.size()) * 3.5f, y);
        } else {
          float width = static_cast<float>(unicode.advance(text)) * 10.0f / 1000.0f;
          content += page_number_piece(unicode.hex_string(text), unicode_name, frame.cx - width / 2.0f, y);
          uses_unicode = true;
        }
      }
      // A turned page gets the stamp laid out on the page as shown, then turned into its box.
      if (!frame.matrix.empty()) content = "q\n" + frame.matrix + content + "Q\n";
      QPDFObjectHandle stream = q.makeIndirectObject(QPDFObjectHandle::newStream(&q, content));
      if (!page.isDictionary()) continue;
      if (fonts.isDictionary()) {
        fonts.replaceKey(font_name, font);
        if (uses_unicode) fonts.replaceKey(unicode_name, unicode_font);
      }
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
