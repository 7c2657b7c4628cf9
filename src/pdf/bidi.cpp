#include "pdf/bidi.h"

#include <fribidi.h>

#include <algorithm>

#include "pdf/text_string.h"

namespace pelvaro::pdf {

void to_logical_order(std::vector<DrawnPiece>& pieces) {
  const auto n = static_cast<FriBidiStrIndex>(pieces.size());
  if (n == 0 || pieces.size() > (1u << 24)) return;
  // Right-to-left letters start at U+0590, whose UTF-8 lead byte is 0xD6: a line of pieces that
  // all start below it has none.
  if (std::none_of(pieces.begin(), pieces.end(),
                   [](const DrawnPiece& p) { return !p.text.empty() && static_cast<unsigned char>(p.text[0]) >= 0xD6; }))
    return;
  // Each piece takes part with its first character.
  std::vector<FriBidiChar> chars(pieces.size());
  for (size_t k = 0; k < pieces.size(); ++k) {
    std::u32string cps = utf8_to_codepoints(pieces[k].text);
    chars[k] = cps.empty() ? U' ' : cps[0];
  }
  std::vector<FriBidiCharType> types(pieces.size());
  fribidi_get_bidi_types(chars.data(), n, types.data());
  size_t rtl = 0, ltr = 0;
  for (auto t : types) {
    if (FRIBIDI_IS_LETTER(t) && FRIBIDI_IS_RTL(t)) ++rtl;
    else if (FRIBIDI_IS_LETTER(t)) ++ltr;
  }
  if (rtl == 0) return;
  // Producers draw right-to-left runs in any order (spaces and punctuation apart from the
  // letters, for one); the page shows them by position.
  std::vector<size_t> by_x(pieces.size());
  for (size_t k = 0; k < by_x.size(); ++k) by_x[k] = k;
  std::stable_sort(by_x.begin(), by_x.end(), [&](size_t a, size_t b) { return pieces[a].x < pieces[b].x; });
  {
    std::vector<DrawnPiece> sorted;
    std::vector<FriBidiCharType> sorted_types;
    std::vector<FriBidiChar> sorted_chars;
    for (size_t k : by_x) {
      sorted.push_back(std::move(pieces[k]));
      sorted_types.push_back(types[k]);
      sorted_chars.push_back(chars[k]);
    }
    pieces = std::move(sorted);
    types = std::move(sorted_types);
    chars = std::move(sorted_chars);
  }
  // The drawn line is the visual form; the paragraph's direction is that of most of its letters.
  std::vector<FriBidiBracketType> brackets(pieces.size());
  fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
  std::vector<FriBidiLevel> levels(pieces.size());
  FriBidiParType dir = rtl > ltr ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &dir, levels.data())) return;
  std::vector<FriBidiStrIndex> map(pieces.size());
  for (FriBidiStrIndex k = 0; k < n; ++k) map[k] = k;
  if (!fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), n, 0, dir, levels.data(), nullptr, map.data())) return;
  std::vector<DrawnPiece> out;
  out.reserve(pieces.size());
  for (FriBidiStrIndex k = 0; k < n; ++k) out.push_back(std::move(pieces[map[k]]));
  pieces = std::move(out);
}

}  // namespace pelvaro::pdf
