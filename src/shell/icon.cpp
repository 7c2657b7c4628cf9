/*
 * Turns icon pixel data into the RGBA form a window icon takes. icon_rgba converts a
 * blue-green-red-alpha bitmap in place, taking alpha from a mask when needed, and decode_icon_png
 * decodes an embedded PNG through libspng.
 */
#include "shell/icon.h"

#include <spng.h>

#include <algorithm>

namespace pelvaro::shell {

int icon_dimension(int metric) { return metric < 1 ? 32 : metric; }

std::optional<std::vector<uint8_t>> icon_rgba(std::vector<uint8_t> bgra,
                                              const std::function<std::optional<std::vector<uint8_t>>()>& read_mask) {
  size_t pixels = bgra.size() / 4;
  bool any_alpha = false;
  // The scan stops at the first nonzero alpha byte, and a trailing partial pixel is never looked
  // at.
  for (size_t i = 0; i < pixels && !any_alpha; ++i) any_alpha = bgra[i * 4 + 3] != 0;
  if (!any_alpha) {
    auto mask = read_mask();
    if (!mask) return std::nullopt;
    // Only pixels present in both bitmaps take mask alpha. With 16 colour pixels and a 12-pixel
    // mask, the last 4 keep alpha 0.
    size_t both = std::min(pixels, mask->size() / 4);
    for (size_t i = 0; i < both; ++i) bgra[i * 4 + 3] = (*mask)[i * 4] == 0 ? 255 : 0;
  }
  // Swapping bytes 0 and 2 of each pixel turns B,G,R,A into R,G,B,A.
  for (size_t i = 0; i < pixels; ++i) std::swap(bgra[i * 4], bgra[i * 4 + 2]);
  return bgra;
}

std::optional<WindowIcon> decode_icon_png(std::string_view png) {
  spng_ctx* ctx = spng_ctx_new(0);
  if (!ctx) return std::nullopt;
  std::optional<WindowIcon> out;
  spng_ihdr ihdr{};
  size_t size = 0;
  if (spng_set_png_buffer(ctx, png.data(), png.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
      spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
    WindowIcon icon;
    icon.width = ihdr.width;
    icon.height = ihdr.height;
    icon.rgba.resize(size);
    // If the decode fails, out stays empty, and the context is still freed below.
    if (spng_decode_image(ctx, icon.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0) out = std::move(icon);
  }
  spng_ctx_free(ctx);
  return out;
}

}  // namespace pelvaro::shell
