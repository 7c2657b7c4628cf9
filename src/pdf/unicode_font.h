#pragma once
// The Unicode font for text the program draws into pages: DejaVu Sans built into the program,
// subset to the characters a document needs and embedded as a Type0 font (Identity-H, with a
// ToUnicode map). Glyph ids are written as hex strings: a literal string could turn a 0x0D byte
// into a line feed.
#include <expected>
#include <map>
#include <set>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace pelvaro::pdf {

class UnicodeFontSubset {
 public:
  // Every text to be drawn is added before `build`.
  void add_text(const std::string& utf8);

  // Adds the font objects to `doc` and answers the (indirect) Type0 font dictionary.
  std::expected<QPDFObjectHandle, std::string> build(QPDF& doc);

  // After `build`: the text as a hex string operand, "<0012002A...>".
  std::string hex_string(const std::string& utf8) const;
  // The advance of the text in thousandths of the font size (the font's real widths).
  double advance(const std::string& utf8) const;

  bool empty() const { return codepoints_.empty(); }

 private:
  std::set<uint32_t> codepoints_;
  std::map<uint32_t, unsigned> old_gid_;      // code point -> glyph of the full font
  std::map<unsigned, unsigned> new_gid_;      // glyph of the full font -> glyph of the subset
  std::map<unsigned, double> width_;          // glyph of the full font -> advance (1/1000 em)
};

// The bytes of the built-in font file.
std::string_view unicode_font_file();

}  // namespace pelvaro::pdf
