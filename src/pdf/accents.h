#pragma once
// Accents drawn as glyphs of their own over a letter (TeX draws "ö" as "¨" placed over "o")
// become the accented letter a reader shows.
#include <cstddef>
#include <cstdint>

#include "pdf/bidi.h"

namespace pelvaro::pdf {

struct AccentedLetter {
  uint32_t base, mark, letter;
};

// Joins each spacing accent of the line with the letter it lies over (their middles closer than
// a third of the wider glyph), dropping a space that the drawing put between them.
void join_accents(std::vector<DrawnPiece>& line);

}  // namespace pelvaro::pdf
