#include "pdf/page_ranges.h"

#include <algorithm>
#include <optional>

namespace pelvaro::pdf {

namespace {

// Length of the UTF-8 white-space character at the start of `s`, or 0.
size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  auto at = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  if (c == 0xc2 && (at(1) == 0x85 || at(1) == 0xa0)) return 2;                      // NEL, NBSP
  if (c == 0xe1 && at(1) == 0x9a && at(2) == 0x80) return 3;                          // U+1680
  if (c == 0xe2 && at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8a) || at(2) == 0xa8 || at(2) == 0xa9 ||
                                      at(2) == 0xaf))
    return 3;                                                                          // U+2000..200A, 2028, 2029, 202F
  if (c == 0xe2 && at(1) == 0x81 && at(2) == 0x9f) return 3;                          // U+205F
  if (c == 0xe3 && at(1) == 0x80 && at(2) == 0x80) return 3;                          // U+3000
  return 0;
}

// Length of the UTF-8 white-space character that ends `s`, or 0.
size_t trailing_space(std::string_view s) {
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    std::string_view tail = s.substr(s.size() - len);
    if (leading_space(tail) == len) return len;
  }
  return 0;
}

// An optional "+" then ASCII digits only, within 32 bits.
std::optional<uint32_t> read_number(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

}  // namespace

std::string_view trim_unicode(std::string_view s) {
  while (size_t n = leading_space(s)) s.remove_prefix(n);
  while (size_t n = trailing_space(s)) s.remove_suffix(n);
  return s;
}

std::vector<std::string> range_parts(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string_view part = trim_unicode(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (!part.empty()) parts.emplace_back(part);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

std::vector<uint32_t> parse_page_ranges(std::string_view text, uint32_t page_count) {
  // Each part becomes a stretch lo..hi within 1..N; overlapping stretches are merged at the end,
  // so the cost follows the pages selected, not the numbers typed (an end of 4294967295 included).
  std::vector<std::pair<uint64_t, uint64_t>> stretches;
  if (page_count == 0) return {};
  for (const std::string& part : range_parts(text)) {
    size_t dash = part.find('-');
    uint64_t start, end;
    if (dash == std::string::npos) {
      auto v = read_number(part);
      if (!v) continue;
      start = end = *v;
    } else {
      size_t second = part.find('-', dash + 1);
      std::string_view view(part);
      auto a = read_number(trim_unicode(view.substr(0, dash)));
      auto b = read_number(
          trim_unicode(view.substr(dash + 1, second == std::string::npos ? second : second - dash - 1)));
      start = a ? *a : 1;
      end = b ? *b : page_count;
      if (start > end) std::swap(start, end);
    }
    uint64_t lo = std::max<uint64_t>(start, 1), hi = std::min<uint64_t>(end, page_count);
    if (lo <= hi) stretches.emplace_back(lo, hi);
  }
  std::sort(stretches.begin(), stretches.end());
  std::vector<uint32_t> pages;
  uint64_t next = 1;  // the lowest page not yet taken
  for (auto [lo, hi] : stretches) {
    for (uint64_t p = std::max(lo, next); p <= hi; ++p) pages.push_back(static_cast<uint32_t>(p));
    next = std::max(next, hi + 1);
  }
  return pages;
}

}  // namespace pelvaro::pdf
