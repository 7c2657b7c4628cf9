#pragma once
// zlib-format (RFC 1950) compression.
#include <optional>
#include <string>
#include <string_view>

namespace pelvaro::pdf {

std::optional<std::string> zlib_compress(std::string_view data, int level);

}  // namespace pelvaro::pdf
