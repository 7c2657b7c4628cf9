#pragma once
// UTF-16 code units, as PDF text strings, ToUnicode CMaps and the text reader hold them.
#include <string>
#include <string_view>

namespace pelvaro::utf16 {

// Big-endian byte pairs as code units; an odd last byte is left to the caller.
std::u16string from_be(std::string_view bytes);

// The code units as big-endian byte pairs, appended.
void append_be(std::string& out, std::u16string_view units);

// The code point as one unit, or as a surrogate pair past U+FFFF. A value in the surrogate range
// stays the lone unit it is; values past U+10FFFF become U+FFFD.
void append(std::u16string& out, char32_t cp);

// The units as UTF-8: a surrogate pair as its code point, a lone surrogate as U+FFFD.
std::string to_utf8(std::u16string_view units);

// Big-endian bytes as UTF-8 (`to_utf8`); an odd last byte becomes U+FFFD too.
std::string be_to_utf8(std::string_view bytes);

}  // namespace pelvaro::utf16
