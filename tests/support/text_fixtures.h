#pragma once
// One-page PDF files that show text the way real producers draw it: TeX-like fonts with
// Differences and a partial ToUnicode map, forms, inherited resources, line moves without TJ,
// vertical CID fonts, CID fonts of Adobe's collections, Type3 fonts, right-to-left runs drawn in
// visual order.
#include <string>
#include <vector>

namespace pelvaro::test {

struct TextFixture {
  const char* name;
  std::vector<std::string> objects;  // for write_pdf
  std::string text;                  // what our reader gives for the page
  std::vector<std::string> words;    // what every reader shows
  // What poppler shows besides (mupdf's text output keeps the drawing order of right-to-left
  // runs and does not split "f_f_i" names).
  std::vector<std::string> poppler_words = {};
};

std::vector<TextFixture> text_fixtures();

// The first CID of Adobe-Japan1 that poppler-data's table maps to `c`, or -1.
int japan1_cid(char32_t c);

// A page whose form draws the next form twice, `depth` forms deep (2^depth drawings), each
// showing "f"; the last shows "end".
std::vector<std::string> doubling_forms(int depth);

}  // namespace pelvaro::test
