/*
 * Merges spacing accents that a PDF draws as separate glyphs into the letter they sit over,
 * working on one line of drawn pieces. mark_of maps an accent to its combining mark, and
 * letter_piece accepts a Latin letter as a possible base. compose looks the pair up in the
 * kAccentedLetters table. Merged pieces are emptied during the scan and removed in one pass at the
 * end.
 */
#include "pdf/accents.h"

#include <algorithm>
#include <cmath>

#include "common/utf8.h"
#include "pdf/text_string.h"

namespace pelvaro::pdf {

extern const AccentedLetter kAccentedLetters[];
extern const size_t kAccentedLettersSize;

namespace {

// The combining mark of a spacing accent, or 0.
uint32_t mark_of(const std::string& piece) {
  // Every accent is one character of at most two bytes; most pieces are letters of one byte.
  if (piece.size() == 1 && piece[0] != 0x60 && piece[0] != 0x5E && piece[0] != 0x7E) return 0;
  // Accents are one character of at most two UTF-8 bytes, so empty or longer pieces are rejected
  // before decoding.
  if (piece.empty() || piece.size() > 2) return 0;
  std::u32string c = utf8_to_codepoints(piece);
  if (c.size() != 1) return 0;
  switch (c[0]) {
    case 0x0060: return 0x0300;
    case 0x00B4: return 0x0301;
    case 0x005E: case 0x02C6: return 0x0302;
    case 0x007E: case 0x02DC: return 0x0303;
    case 0x00AF: case 0x02C9: return 0x0304;
    case 0x02D8: return 0x0306;
    case 0x02D9: return 0x0307;
    case 0x00A8: return 0x0308;
    case 0x02DA: return 0x030A;
    case 0x02DD: return 0x030B;
    case 0x02C7: return 0x030C;
    case 0x00B8: return 0x0327;
    case 0x02DB: return 0x0328;
    default: return 0;
  }
}

// The accepted bases are ASCII letters and U+00C0 through U+024F, except the multiplication and
// division signs.
bool letter_piece(const std::string& piece, char32_t& base) {
  std::u32string c = utf8_to_codepoints(piece);
  if (c.size() != 1) return false;
  base = c[0];
  if (base == 0x0131) base = U'i';  // a dotless i under an accent is the i with that accent
  if (base == 0x0237) base = U'j';
  return (base >= U'A' && base <= U'Z') || (base >= U'a' && base <= U'z') || (base >= 0xC0 && base < 0x250 && base != 0xD7 && base != 0xF7);
}

std::string compose(char32_t base, uint32_t mark) {
  const AccentedLetter* end = kAccentedLetters + kAccentedLettersSize;
  // The binary search requires kAccentedLetters to be sorted by the pair (base, mark).
  auto it = std::lower_bound(kAccentedLetters, end, std::pair<uint32_t, uint32_t>(base, mark),
                             [](const AccentedLetter& a, std::pair<uint32_t, uint32_t> k) {
                               return std::pair(a.base, a.mark) < k;
                             });
  std::string out;
  if (it != end && it->base == base && it->mark == mark) {
    utf8::append(out, it->letter);
  } else {
    utf8::append(out, base);
    utf8::append(out, mark);
  }
  return out;
}

}  // namespace

// The following piece is tried before the preceding one, and only a single " " piece between them
// is skipped.
void join_accents(std::vector<DrawnPiece>& line) {
  for (size_t k = 0; k < line.size(); ++k) {
    uint32_t mark = mark_of(line[k].text);
    if (!mark) continue;
    // The letter just before or after it in drawing order, passing over one inserted space.
    for (long step : {1L, -1L}) {
      long j = static_cast<long>(k) + step;
      long gap = -1;
      if (j >= 0 && j < static_cast<long>(line.size()) && line[j].text == " ") {
        gap = j;
        j += step;
      }
      if (j < 0 || j >= static_cast<long>(line.size())) continue;
      char32_t base;
      if (!letter_piece(line[j].text, base)) continue;
      // For example, with widths 3 and 6 the limit is 2, so x values 1.5 apart join and 2.5 apart
      // do not.
      double near = std::max(line[k].width, line[j].width) / 3;
      if (!(std::fabs(line[k].x - line[j].x) < near)) continue;
      line[j].text = compose(base, mark);
      // Pieces are emptied rather than erased so the indices of the running loop stay valid. An
      // emptied accent is also never matched again.
      line[k].text.clear();
      if (gap >= 0) line[gap].text.clear();
      break;
    }
  }
  std::erase_if(line, [](const DrawnPiece& p) { return p.text.empty(); });
}

}  // namespace pelvaro::pdf
