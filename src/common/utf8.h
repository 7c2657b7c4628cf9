#pragma once
// UTF-8 checking and repair, one rule for the whole program: each maximal subpart of an
// ill-formed sequence becomes one U+FFFD (the Unicode standard's recommended practice, as
// browsers and Python's errors="replace" do).
#include <cstddef>
#include <string>
#include <string_view>

namespace pelvaro::utf8 {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid(std::string_view bytes);

// The bytes with each maximal ill-formed subpart replaced by U+FFFD; well-formed text unchanged.
std::string repair(std::string_view bytes);

// Reads one character at `at` (which must be before the end): its code point and the number of
// bytes it takes, or, for an ill-formed subpart, U+FFFD, the subpart's length (at least 1) and
// `ok` false.
struct Step {
  char32_t cp;
  size_t length;
  bool ok;
};
Step next(std::string_view bytes, size_t at);

// The code point as UTF-8; surrogates and values past U+10FFFF become U+FFFD.
void append(std::string& out, char32_t cp);

}  // namespace pelvaro::utf8
