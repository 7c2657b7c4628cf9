#pragma once
// Hexadecimal digits, as PDF names and strings and percent-encoded URIs write them.
#include <cstddef>
#include <string_view>

namespace pelvaro::hex {

// The value of one digit (either case), or -1.
constexpr int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte the two digits at `at` and `at + 1` write, or -1 when either is missing or no digit.
constexpr int byte_at(std::string_view s, size_t at) {
  if (at >= s.size() || s.size() - at < 2) return -1;
  int hi = digit(s[at]), lo = digit(s[at + 1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

}  // namespace pelvaro::hex
