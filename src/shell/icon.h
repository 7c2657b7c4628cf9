#pragma once
// Window icon pixels: the rules that turn an icon's colour and mask bitmaps into RGBA.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace pelvaro::shell {

struct WindowIcon {
  std::vector<uint8_t> rgba;  // width * height * 4, rows top to bottom
  uint32_t width = 0, height = 0;
};

// The system's large-icon metric, with 32 for a value below 1.
int icon_dimension(int metric);

// `bgra` holds width * height blue-green-red-alpha pixels. When every alpha byte is 0 the alpha
// comes from the mask (read only then): opaque where the mask's first byte is 0, else transparent;
// a mask that cannot be read fails the whole icon. The result is red-green-blue-alpha.
std::optional<std::vector<uint8_t>> icon_rgba(std::vector<uint8_t> bgra,
                                              const std::function<std::optional<std::vector<uint8_t>>()>& read_mask);

// Decodes the embedded PNG (none when it cannot be decoded).
std::optional<WindowIcon> decode_icon_png(std::string_view png);

}  // namespace pelvaro::shell
