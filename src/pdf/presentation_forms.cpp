/*
 * Turns UTF-8 text into code points and replaces each one found in the presentation-form table
 * with that entry's letters, re-encoding every other code point unchanged.
 */
#include "pdf/presentation_forms.h"

#include <algorithm>

#include "common/utf8.h"
#include "pdf/text_string.h"

namespace pelvaro::pdf {

extern const PresentationForm kPresentationForms[];
extern const size_t kPresentationFormsSize;

std::string plain_letters(const std::string& piece) {
  // U+FB50 to U+FEFF all start with the byte EF in UTF-8.
  if (piece.find('\xEF') == std::string::npos) return piece;
  std::string out;
  const PresentationForm* end = kPresentationForms + kPresentationFormsSize;
  for (char32_t c : utf8_to_codepoints(piece)) {
    // Binary search needs `kPresentationForms` sorted by ascending `code`; an unsorted table would
    // miss entries.
    auto it = std::lower_bound(kPresentationForms, end, c, [](const PresentationForm& f, char32_t v) { return f.code < v; });
    if (it != end && it->code == c) out += it->letters;
    else utf8::append(out, c);
  }
  return out;
}

}  // namespace pelvaro::pdf
