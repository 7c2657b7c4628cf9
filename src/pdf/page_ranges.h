#pragma once
// Page-range text ("1-3, 5, 8-") to the distinct, ascending page numbers it selects.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelvaro::pdf {

// Pages 1..page_count selected by `text`; parts that do not parse are skipped. Never fails.
std::vector<uint32_t> parse_page_ranges(std::string_view text, uint32_t page_count);

// Trims white space as Unicode defines it (ASCII and the other White_Space code points).
std::string_view trim_unicode(std::string_view s);

// The comma-separated parts of `text`, trimmed, empty ones left out.
std::vector<std::string> range_parts(std::string_view text);

}  // namespace pelvaro::pdf
