/*
 * Turns a UTF-8 text file into a PDF with 45 lines to a page. Each page gets a content stream that
 * steps down 14 points per line. Pages whose lines are all ASCII get their Helvetica stream at
 * once. Pages with any non-ASCII line get an empty stream first, which is filled once the Unicode
 * font subset, gathered from every non-ASCII line of the file, has been built. Read, decode and
 * save failures return fixed message prefixes followed by the cause.
 */
#include "lib/text_to_pdf.h"

#include <qpdf/QPDFObjectHandle.hh>

#include "common/utf8.h"
#include "pdf/document.h"
#include "pdf/text_string.h"
#include "pdf/unicode_font.h"
#include "platform/fs.h"

namespace pelvaro {

// For example, "a\r\nb\n" gives ["a", "b"], "\n\n" gives ["", ""] and an empty text gives no
// lines. A CR is removed only when it stands directly before an LF.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string::npos ? text.size() : lf;
    size_t cut = end;
    if (lf != std::string::npos && cut > start && text[cut - 1] == '\r') --cut;
    lines.push_back(text.substr(start, cut - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return lines;
}

// Tm sets the start at (50, 780) and TL sets 14-point leading. The ' operator moves to the next
// line before showing text, so the first line sits at 766 and the 45th at 150.
std::string text_page_content(const std::vector<std::string>& lines, size_t first, size_t count) {
  std::string c = "BT\n/F1 11 Tf\n1 0 0 1 50 780 Tm\n14 TL\n";
  for (size_t i = first; i < first + count; ++i) c += "(" + escape_pdf_string(lines[i]) + ") '\n";
  c += "ET\n";
  return c;
}

// A page whose lines leave ASCII: those lines are drawn in the embedded Unicode font (F2), the
// others in Helvetica as usual.
static std::string mixed_page_content(const std::vector<std::string>& lines, size_t first, size_t count,
                                      const pdf::UnicodeFontSubset& unicode) {
  // in_unicode starts false to match the F1 already chosen, so a font switch is written only where
  // the lines change between ASCII and non-ASCII. For example, ASCII, non-ASCII, ASCII emits /F2
  // before the second line and /F1 before the third.
  std::string c = "BT\n/F1 11 Tf\n1 0 0 1 50 780 Tm\n14 TL\n";
  bool in_unicode = false;
  for (size_t i = first; i < first + count; ++i) {
    bool ascii = pdf::is_ascii(lines[i]);
    if (ascii == in_unicode) {
      c += ascii ? "/F1 11 Tf\n" : "/F2 11 Tf\n";
      in_unicode = !ascii;
    }
    if (ascii) c += "(" + escape_pdf_string(lines[i]) + ") '\n";
    else c += unicode.hex_string(lines[i]) + " '\n";
  }
  c += "ET\n";
  return c;
}

std::expected<std::string, std::string> text_to_pdf(const std::string& text_file, const std::string& output_path) {
  auto data = platform::read_file(text_file);
  if (!data) return std::unexpected("Không thể đọc file văn bản: " + data.error());
  if (!utf8::valid(*data)) return std::unexpected("Không thể đọc file văn bản: stream did not contain valid UTF-8");
  auto lines = split_lines(*data);
  data->clear();

  auto doc = pdf::create_empty();
  QPDF& q = *doc;
  QPDFObjectHandle root = q.getRoot().getKey("/Pages");
  QPDFObjectHandle font = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  QPDFObjectHandle kids = QPDFObjectHandle::newArray();
  pdf::UnicodeFontSubset unicode;
  // Every non-ASCII line of the whole file goes into one subset before any page exists, so a
  // single font object serves all mixed pages.
  for (auto& l : lines)
    if (!pdf::is_ascii(l)) unicode.add_text(l);
  // Pages that need the Unicode font get their content once the font's subset exists.
  struct Mixed {
    QPDFObjectHandle content, fonts;
    size_t first;
  };
  std::vector<Mixed> mixed;
  // An empty file gives no lines, so no pages are built and /Count is written as 0.
  for (size_t first = 0; first < lines.size(); first += 45) {
    size_t count = std::min<size_t>(45, lines.size() - first);
    bool ascii = true;
    for (size_t i = first; i < first + count && ascii; ++i) ascii = pdf::is_ascii(lines[i]);
    // A page that is not all ASCII gets an empty stream here. Its text can only be laid out once
    // the subset can produce hex strings.
    QPDFObjectHandle content = QPDFObjectHandle::newStream(&q, ascii ? text_page_content(lines, first, count) : std::string());

    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/Parent", root);
    page.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 595.28 841.89]"));
    page.replaceKey("/Contents", content);
    // Each page has its own font dictionary, so /F2 can later be added to mixed pages only. The
    // Helvetica font object is shared by every page.
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    QPDFObjectHandle res = QPDFObjectHandle::newDictionary();
    res.replaceKey("/Font", fonts);
    page.replaceKey("/Resources", res);
    kids.appendItem(q.makeIndirectObject(page));
    if (!ascii) mixed.push_back({content, fonts, first});
  }
  if (!unicode.empty()) {
    auto ufont = unicode.build(q);
    if (!ufont) return std::unexpected("Lỗi lưu PDF: " + ufont.error());
    for (auto& m : mixed) {
      // Recomputes the same line count the page-building loop used, so each mixed page is refilled
      // with exactly its own lines.
      size_t count = std::min<size_t>(45, lines.size() - m.first);
      m.content.replaceStreamData(mixed_page_content(lines, m.first, count, unicode), QPDFObjectHandle::newNull(),
                                  QPDFObjectHandle::newNull());
      m.fonts.replaceKey("/F2", *ufont);
    }
  }
  root.replaceKey("/Kids", kids);
  // /Count is taken from the kids array, so it always matches the number of pages appended.
  root.replaceKey("/Count", QPDFObjectHandle::newInteger(kids.getArrayNItems()));

  platform::create_parent_dirs_quietly(output_path);
  pdf::SaveOptions opt;
  opt.min_version = "1.5";
  auto saved = pdf::save(std::move(doc), output_path, opt);
  if (!saved) return std::unexpected("Lỗi lưu PDF: " + saved.error());
  return output_path;
}

}  // namespace pelvaro
