#pragma once
// The one-byte character sets of PDF simple fonts, as Unicode (0 = the code has no character).
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pelvaro::pdf {

enum class OneByteEncoding { Standard, MacRoman, MacExpert, WinAnsi, PDFDoc };

using EncodingTable = std::array<uint16_t, 256>;
const EncodingTable& encoding_table(OneByteEncoding e);

// "WinAnsiEncoding" and the other four names; nothing for any other name.
std::optional<OneByteEncoding> encoding_by_name(std::string_view name);

}  // namespace pelvaro::pdf
