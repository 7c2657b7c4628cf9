#pragma once
// What reading a whole document's text may cost. The limits exist to stop files that are small
// and make huge work, so the allowance grows with the document: every meter allows a number of
// units per unit of the document's weight, which is
//
//     weight = 128 KiB + the file's size in bytes + 4 KiB for each page read so far
//
// and a meter allows weight x its rate x the scale (1, or less in tests):
//
//     decoded content (page content, forms at each drawing, font data)   64 bytes
//     text written                                                      16 bytes
//     operators run                                                      8
//     glyphs shown                                                       4
//
// (fullrefman.pdf, 6.5 MB and 2415 pages, weighs 16.5 million units, and its 4.6 MB of text use
// a fifteenth of its glyphs; a form drawn 65 536 times on each of the 8 pages of a 3.7 KB file is
// stopped after 660 000 glyphs.) Pages share one allowance, so that a small file whose pages each stay under a limit
// cannot multiply it; once a meter is spent, every page left fails with its cause.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace pelvaro::pdf {

struct TextBudgetSpent : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TextBudget {
 public:
  static constexpr uint64_t kBase = uint64_t{128} << 10;
  static constexpr uint64_t kPerPage = uint64_t{4} << 10;
  static constexpr uint64_t kContentRate = 64, kTextRate = 16, kOperatorRate = 8, kGlyphRate = 4;

  TextBudget();

  // The file's size in bytes (once, before its pages), and each page as it is read.
  void add_file(uint64_t bytes) { weight_ += bytes; }
  void add_page() { weight_ += kPerPage; }

  // The meters; a charge past the allowance raises `TextBudgetSpent` and spends the budget.
  void charge_content(uint64_t n) { charge(content_, n, kContentRate, Content); }
  void charge_operator() {
    if (++operators_ > limit(kOperatorRate)) fail(Operators);
  }
  void charge_glyph() {
    if (++glyphs_ > limit(kGlyphRate)) fail(Glyphs);
  }
  // Whether `pending` more bytes of text on top of what pages wrote still fit; `write` books them.
  void check_text(uint64_t pending) {
    if (text_ + pending > limit(kTextRate)) fail(Text);
  }
  void write_text(uint64_t n) { text_ += n; }

  // Decoded content still allowed.
  uint64_t content_left() const {
    uint64_t l = limit(kContentRate);
    return content_ >= l ? 0 : l - content_;
  }
  // The cause once a meter was passed ("the document is too large to read: more than ..."), else "".
  const std::string& spent() const { return spent_; }

  // Multiplies every allowance (the caches' too); for tests, so that small files show the rule.
  static void set_scale(double scale);
  static double scale();

 private:
  enum Meter { Content, Text, Operators, Glyphs };
  uint64_t limit(uint64_t rate) const;
  void charge(uint64_t& used, uint64_t n, uint64_t rate, Meter m) {
    if (n > limit(rate) - std::min(used, limit(rate))) fail(m);
    used += n;
  }
  [[noreturn]] void fail(Meter m);

  uint64_t weight_ = kBase;
  uint64_t content_ = 0, text_ = 0, operators_ = 0, glyphs_ = 0;
  double scale_;
  std::string spent_;
};

}  // namespace pelvaro::pdf
