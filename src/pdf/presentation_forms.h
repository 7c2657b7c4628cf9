#pragma once
// Shaped Arabic glyphs that a font's map gives as presentation forms become the letters they
// show, so that extracted words are the words as typed.
#include <cstddef>
#include <cstdint>
#include <string>

namespace pelvaro::pdf {

struct PresentationForm {
  uint32_t code;
  const char* letters;  // UTF-8
};

// `piece` (UTF-8) with each Arabic presentation form replaced by its letters.
std::string plain_letters(const std::string& piece);

}  // namespace pelvaro::pdf
