/*
 * Turns glyph names into UTF-8. glyph_name_to_utf8 drops the suffix after a period, splits the
 * rest on underscores and hands each piece to component. component tries the ligature names, then
 * a binary search of kGlyphList, which must be sorted ascending by name, then the uniXXXX and
 * uXXXX forms. numbered_glyph_name stands apart and reads names such as "g233" as a Latin-1 code.
 */
#include "pdf/glyph_list.h"

#include <algorithm>
#include <cstring>

#include "common/utf8.h"

namespace pelvaro::pdf {

extern const GlyphListEntry kGlyphList[];
extern const size_t kGlyphListSize;

namespace {

// Only uppercase hex digits count, and an empty text is refused.
bool upper_hex(std::string_view s, uint32_t& v) {
  v = 0;
  for (char c : s) {
    if (c >= '0' && c <= '9') v = v * 16 + static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F') v = v * 16 + static_cast<uint32_t>(c - 'A' + 10);
    else return false;
  }
  return !s.empty();
}

bool surrogate(uint32_t v) { return v >= 0xD800 && v <= 0xDFFF; }

void component(std::string_view c, std::string& out) {
  // Letters rather than the presentation forms, so that words are found as typed.
  static constexpr std::string_view kLigatures[] = {"ff", "fi", "fl", "ffi", "ffl"};
  for (auto l : kLigatures)
    if (c == l) {
      out += c;
      return;
    }
  const GlyphListEntry* end = kGlyphList + kGlyphListSize;
  const GlyphListEntry* it = std::lower_bound(kGlyphList, end, c, [](const GlyphListEntry& e, std::string_view n) {
    return std::string_view(e.name) < n;
  });
  if (it != end && std::string_view(it->name) == c) {
    for (uint16_t u : it->units)
      if (u) utf8::append(out, u);
    return;
  }
  uint32_t v;
  // Every group of four must be valid and no surrogate, or the whole component gives nothing; that
  // is why the text is built in `piece` first. For example, "uni00410042" gives "AB", and
  // "uni0041D800" gives nothing.
  if (c.size() >= 7 && c.substr(0, 3) == "uni" && (c.size() - 3) % 4 == 0) {
    std::string piece;
    for (size_t k = 3; k < c.size(); k += 4) {
      if (!upper_hex(c.substr(k, 4), v) || surrogate(v)) return;
      utf8::append(piece, v);
    }
    out += piece;
    return;
  }
  // The u form takes four to six hex digits within Unicode; for example, "u1F600" gives U+1F600.
  if (c.size() >= 5 && c.size() <= 7 && c[0] == 'u' && upper_hex(c.substr(1), v) && !surrogate(v) && v <= 0x10FFFF)
    utf8::append(out, v);
}

}  // namespace

std::string glyph_name_to_utf8(std::string_view name) {
  // For example, "a.sc" becomes "a". A name that begins with a period becomes empty and gives
  // nothing.
  name = name.substr(0, name.find('.'));
  std::string out;
  while (!name.empty()) {
    size_t cut = name.find('_');
    component(name.substr(0, cut), out);
    if (cut == std::string_view::npos) break;
    name.remove_prefix(cut + 1);
  }
  return out;
}

std::string numbered_glyph_name(std::string_view name) {
  size_t letters = 0;
  while (letters < name.size() && letters < 3 &&
         ((name[letters] >= 'a' && name[letters] <= 'z') || (name[letters] >= 'A' && name[letters] <= 'Z')))
    ++letters;
  size_t digits = name.size() - letters;
  // The letter loop stops at three, so a name such as "abc1" counts three letters and is refused.
  if (letters < 1 || letters > 2 || digits < 1 || digits > 3) return {};
  uint32_t v = 0;
  for (char c : name.substr(letters)) {
    if (c < '0' || c > '9') return {};
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  // Only printable Latin-1 remains: 32–126 and 160–255. For example, "g233" gives U+00E9.
  if (v < 32 || v == 127 || (v >= 128 && v < 160) || v > 255) return {};
  std::string out;
  utf8::append(out, v);
  return out;
}

}  // namespace pelvaro::pdf
