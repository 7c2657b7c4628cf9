#include "common/utf8.h"

namespace pelvaro::utf8 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The range the second byte must fall in after a lead byte; the third and fourth bytes are
// always 80..BF. Zero length for a byte that cannot start a sequence.
struct Lead {
  unsigned length;
  unsigned char lo, hi;
};

Lead lead(unsigned char c) {
  if (c < 0x80) return {1, 0, 0};
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};  // below A0 is overlong
  if (c == 0xED) return {3, 0x80, 0x9F};  // above 9F are surrogates
  if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};  // below 90 is overlong
  if (c == 0xF4) return {4, 0x80, 0x8F};  // above 8F is past U+10FFFF
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  return {0, 0, 0};  // continuation bytes, C0, C1, F5..FF
}

}  // namespace

Step next(std::string_view s, size_t at) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(at);
  const Lead l = lead(c);
  if (l.length == 1) return {c, 1, true};
  if (l.length == 0) return {kReplacement, 1, false};
  char32_t cp = c & (0x7F >> l.length);
  for (unsigned k = 1; k < l.length; ++k) {
    // A byte that cannot continue ends the subpart before it; it starts the next read.
    if (at + k >= s.size()) return {kReplacement, k, false};
    const unsigned char d = byte(at + k);
    const unsigned char lo = k == 1 ? l.lo : 0x80, hi = k == 1 ? l.hi : 0xBF;
    if (d < lo || d > hi) return {kReplacement, k, false};
    cp = (cp << 6) | (d & 0x3F);
  }
  return {cp, l.length, true};
}

bool valid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Step st = next(s, i);
    if (!st.ok) return false;
    i += st.length;
  }
  return true;
}

void append(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string repair(std::string_view s) {
  if (valid(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    Step st = next(s, i);
    if (!st.ok) out += "\xEF\xBF\xBD";
    else out.append(s, i, st.length);
    i += st.length;
  }
  return out;
}

}  // namespace pelvaro::utf8
