/*
 * Converts between UTF-16 code units, their big-endian byte form and UTF-8. Unpaired or odd input
 * becomes U+FFFD only on the way to UTF-8, through utf8::append.
 */
#include "common/utf16.h"

#include "common/utf8.h"

namespace pelvaro::utf16 {

namespace {
bool high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
}  // namespace

std::u16string from_be(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  // Stops before an odd last byte, which is dropped here.
  for (size_t k = 0; k + 1 < bytes.size(); k += 2)
    out += static_cast<char16_t>((static_cast<unsigned char>(bytes[k]) << 8) | static_cast<unsigned char>(bytes[k + 1]));
  return out;
}

void append_be(std::string& out, std::u16string_view units) {
  for (char16_t c : units) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
}

void append(std::u16string& out, char32_t cp) {
  if (cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
    return;
  }
  // Example: U+1F600 gives v 0xF600, a high unit of D800+0x3D = D83D and a low unit of DC00+0x200
  // = DE00.
  char32_t v = cp - 0x10000;
  out += static_cast<char16_t>(0xD800 + (v >> 10));
  out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
}

std::string to_utf8(std::u16string_view units) {
  std::string out;
  for (size_t k = 0; k < units.size(); ++k) {
    char16_t u = units[k];
    // A pair needs a high unit directly followed by a low one; anything else goes on unit by unit.
    if (high(u) && k + 1 < units.size() && low(units[k + 1])) {
      utf8::append(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[k + 1] - 0xDC00));
      ++k;
      continue;
    }
    utf8::append(out, u);  // a lone surrogate becomes U+FFFD there
  }
  return out;
}

std::string be_to_utf8(std::string_view bytes) {
  std::string out = to_utf8(from_be(bytes));
  if (bytes.size() % 2) utf8::append(out, 0xFFFD);
  return out;
}

}  // namespace pelvaro::utf16
