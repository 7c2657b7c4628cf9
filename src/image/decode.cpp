// File decoding by extension (PNG on libspng, BMP in bmp.cpp, JPEG on libjpeg-turbo), RGB
// conversion and orientation.
#include <cstdlib>
#include <cstring>

#include <spng.h>

#include "image/image.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace pelvaro::image {

// Both codecs take check_only, so the whole stream is still validated while no pixels are kept;
// decode_rgb passes the flag through unchanged.
std::expected<Image, std::string> decode_jpeg_rgb(std::string_view data, bool check_only);  // jpeg.cpp
std::expected<Image, std::string> decode_bmp(std::string_view data, bool check_only);       // bmp.cpp

namespace {

// Only ASCII letters change, so any other byte in an extension passes through as it is and simply
// matches none of the comparisons in format_from_path.
std::string lower_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return r;
}

// bmp.cpp reaches this through too_large_text, so PNG and BMP refusals share the same wording.
std::string too_large(uint64_t w, uint64_t h) {
  return "image is too large: " + std::to_string(w) + "x" + std::to_string(h) +
         " exceeds the 512 MiB limit on decoded pixel data";
}

std::expected<Image, std::string> decode_png(std::string_view data, bool check_only) {
  spng_ctx* ctx = spng_ctx_new(0);
  if (!ctx) return std::unexpected(std::string("out of memory"));
  // The guard frees the context on every return below, including each early failure from fail(rc).
  struct Guard {
    spng_ctx* c;
    ~Guard() { spng_ctx_free(c); }
  } guard{ctx};
  auto fail = [](int rc) { return std::unexpected(std::string(spng_strerror(rc))); };
  int rc = spng_set_png_buffer(ctx, data.data(), data.size());
  if (rc) return fail(rc);
  // Metadata chunks (text, ICC profiles) are not used; keep a hostile one from taking memory.
  spng_set_chunk_limits(ctx, size_t(64) << 20, size_t(64) << 20);
  spng_ihdr ihdr{};
  if ((rc = spng_get_ihdr(ctx, &ihdr))) return fail(rc);
  uint64_t channels = 0;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE: channels = 1; break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: channels = 2; break;
    case SPNG_COLOR_TYPE_TRUECOLOR: channels = 3; break;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: channels = 4; break;
    case SPNG_COLOR_TYPE_INDEXED: {
      spng_trns trns{};
      // A tRNS chunk gives the palette alpha, so the native layout has four samples; this count
      // only feeds the size check, since the decode always asks for RGB8.
      channels = spng_get_trns(ctx, &trns) == 0 ? 4 : 3;
      break;
    }
    default: return std::unexpected(std::string("unsupported PNG colour type"));
  }
  uint64_t bytes_per_sample = ihdr.bit_depth == 16 ? 2 : 1;
  uint64_t native = uint64_t(ihdr.width) * ihdr.height * channels * bytes_per_sample;
  // Both the native layout and the RGB8 buffer must fit. Example: a 10000x10000 16-bit RGBA image
  // is 10000*10000*4*2 = 800,000,000 native bytes, over 536,870,912, so it is refused although its
  // RGB8 form is only 300,000,000.
  if (native > kMaxDecodedBytes || uint64_t(ihdr.width) * ihdr.height * 3 > kMaxDecodedBytes)
    return std::unexpected(too_large(ihdr.width, ihdr.height));
  size_t len = 0;
  if ((rc = spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &len))) return fail(rc);
  Image img;
  img.width = ihdr.width;
  img.height = ihdr.height;
  img.channels = 3;
  img.pixels.resize(len);
  // check_only still decodes into a full-size buffer and drops it afterwards, so a check proves
  // every row decodes.
  if ((rc = spng_decode_image(ctx, img.pixels.data(), len, SPNG_FMT_RGB8, 0))) return fail(rc);
  if (check_only) {
    img.pixels.clear();
    img.pixels.shrink_to_fit();
  }
  return img;
}

}  // namespace

std::string too_large_text(uint64_t w, uint64_t h) { return too_large(w, h); }

std::expected<Format, std::string> format_from_path(std::string_view path) {
  std::string name = platform::file_name_of(std::string(path));
  auto dot = name.rfind('.');
  // Example: "photo.JPEG" gives "jpeg" and Format::Jpeg; ".png" (dot at position 0) and "a."
  // (nothing after the dot) both fail here.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
    return std::unexpected(std::string("the image format could not be determined"));
  std::string ext = lower_ascii(std::string_view(name).substr(dot + 1));
  if (ext == "png" || ext == "apng") return Format::Png;
  if (ext == "jpg" || ext == "jpeg" || ext == "jfif") return Format::Jpeg;
  if (ext == "bmp") return Format::Bmp;
  return std::unexpected("the image format \"" + ext + "\" is not supported");
}

Image to_rgb(Image img) {
  // Any count other than 3 is read as one gray sample per pixel, copied into all three samples of
  // pixel i.
  if (img.channels == 3) return img;
  Pixels out(size_t(img.width) * img.height * 3);
  for (size_t i = 0, n = size_t(img.width) * img.height; i < n; ++i)
    out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = img.pixels[i];
  img.pixels = std::move(out);
  img.channels = 3;
  return img;
}

Image apply_orientation(Image img, int o) {
  // Values 1 and anything outside 1..8 leave the image untouched.
  if (o < 2 || o > 8) return img;
  const size_t c = size_t(img.channels), w = img.width, h = img.height;
  const bool swap = o >= 5;
  // Orientations 5 to 8 transpose, so the output width is the source height. Example: a 4x2 image
  // with o = 6 becomes 2x4, and output (0,0) reads sx = 0, sy = 1, the source's bottom-left pixel.
  const size_t ow = swap ? h : w, oh = swap ? w : h;
  Pixels out(ow * oh * c);
  for (size_t y = 0; y < oh; ++y) {
    for (size_t x = 0; x < ow; ++x) {
      size_t sx = 0, sy = 0;  // source column and row
      switch (o) {
        case 2: sx = w - 1 - x; sy = y; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sx = x; sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
      }
      // Copying c bytes per pixel makes the same loop serve gray and RGB.
      std::memcpy(&out[(y * ow + x) * c], &img.pixels[(sy * w + sx) * c], c);
    }
  }
  img.pixels = std::move(out);
  img.width = uint32_t(ow);
  img.height = uint32_t(oh);
  return img;
}

std::expected<Image, std::string> decode_rgb(std::string_view data, Format f, const DecodeOptions& opt) {
  switch (f) {
    case Format::Png: return decode_png(data, opt.check_only);
    case Format::Bmp: return decode_bmp(data, opt.check_only);
    case Format::Jpeg: {
      auto img = decode_jpeg_rgb(data, opt.check_only);
      if (!img || !opt.apply_orientation) return img;
      const int o = jpeg_exif_orientation(data);
      // A check holds no pixels to turn, so only the reported size is swapped to match a full
      // decode.
      if (opt.check_only) {
        if (o >= 5) std::swap(img->width, img->height);  // a quarter turn swaps the sides
        return img;
      }
      return apply_orientation(std::move(*img), o);
    }
  }
  // Reached only when f holds a value outside the three enumerators.
  return std::unexpected(std::string("unsupported format"));
}

std::expected<Image, std::string> decode_file_rgb(const std::string& path, const DecodeOptions& opt) {
  auto f = format_from_path(path);
  if (!f) return std::unexpected(f.error());
  // The extension is tested first, so an unsupported name is refused without reading the file.
  auto data = platform::read_file(path);
  if (!data) return std::unexpected(data.error());
  return decode_rgb(*data, *f, opt);
}

}  // namespace pelvaro::image
