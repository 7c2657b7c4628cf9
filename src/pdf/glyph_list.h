#pragma once
// Glyph names (the Differences of a font's encoding) to Unicode, by the Adobe Glyph List rules.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelvaro::pdf {

struct GlyphListEntry {
  const char* name;
  uint16_t units[4];  // 0 ends the list early
};

// The text a glyph name stands for, as UTF-8, or empty when the name tells nothing. The suffix
// after a period is dropped, "_" joins components, "uniXXXX…" and "uXXXX[XX]" give their code
// points, and the ligatures ff, fi, fl, ffi, ffl give their letters.
std::string glyph_name_to_utf8(std::string_view name);

// For a name those rules do not know: names such as "a65" or "g233" (one or two letters and a
// decimal number, as TeX's bitmap fonts and other Type3 producers write them) number their
// character code, which readers take as the character of that number when it is a printable
// Latin-1 one. Empty otherwise.
std::string numbered_glyph_name(std::string_view name);

}  // namespace pelvaro::pdf
