// The image decoders on file contents: one selector byte, then the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/image.h"
#include "support.h"

using namespace pelvaro;

namespace {

// Reads n bytes at offset at as a little-endian value, taking the highest byte first into the
// shift: bytes 28 00 00 00 give 40. Callers check the length first so every index stays inside d.
uint32_t le(std::string_view d, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(d[at + i]);
  return v;
}

// An uncompressed BMP cannot hold more pixels than its bytes: one that decodes although it is
// shorter than its header promises was filled in from nothing.
void check_bmp_holds_its_pixels(std::string_view d, const image::Image& img) {
  // Fewer than 18 bytes cannot hold the header-size field at offset 14, so there is nothing to
  // measure against.
  if (d.size() < 18) return;
  uint32_t header = le(d, 14, 4);
  uint32_t bpp, compression = 0;
  // A 12-byte header keeps its bit count at offset 24 and has no compression field, so compression
  // stays 0; larger headers keep the bit count at 28 and compression at 30.
  if (header == 12) {
    if (d.size() < 26) return;
    bpp = le(d, 24, 2);
  } else {
    if (d.size() < 34) return;
    bpp = le(d, 28, 2);
    compression = le(d, 30, 4);
  }
  // Only uncompressed data has a fixed size for each row.
  if (compression != 0) return;
  // Rows are padded to whole 32-bit words: 10 pixels at 24 bits give (240 + 31) / 32 * 4 = 32
  // bytes. The pixel-data offset at byte 10 is added, in 64 bits so large sizes cannot wrap.
  uint64_t stride = (uint64_t(img.width) * bpp + 31) / 32 * 4;
  uint64_t need = uint64_t(le(d, 10, 4)) + stride * img.height;
  if (d.size() < need) {
    std::fprintf(stderr, "a %u x %u BMP decoded from %zu bytes (needs %llu)\n", img.width, img.height, d.size(),
                 static_cast<unsigned long long>(need));
    std::abort();
  }
}

void check_image(const image::Image& img, bool pixels) {
  if (img.channels != 1 && img.channels != 3) std::abort();
  // The pixel count is checked only when pixels were decoded, not in check-only mode.
  if (pixels && img.pixels.size() != img.row_bytes() * img.height) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in{{reinterpret_cast<const char*>(data), size}};
  uint8_t sel = in.byte();
  std::string_view file = in.rest();
  image::DecodeOptions opt;
  // Bit 0x10 turns on orientation and 0x20 check-only mode, the low two bits pick the decoder, and
  // 0x40 is used only in case 3.
  opt.apply_orientation = sel & 0x10;
  opt.check_only = sel & 0x20;
  switch (sel & 3) {
    case 0:
    case 1: {
      auto f = (sel & 3) == 0 ? image::Format::Png : image::Format::Jpeg;
      if (auto img = image::decode_rgb(file, f, opt)) check_image(*img, !opt.check_only);
      break;
    }
    case 2:
      if (auto img = image::decode_rgb(file, image::Format::Bmp, opt)) {
        check_image(*img, !opt.check_only);
        check_bmp_holds_its_pixels(file, *img);
      }
      break;
    case 3: {
      (void)image::jpeg_exif_orientation(file);
      (void)image::read_jpeg_header(file);
      image::JpegDecodeOptions jo;
      jo.no_color_transform = sel & 0x40;
      if (auto img = image::decode_jpeg(file, jo)) {
        check_image(*img, true);
        // Small ones go on through what compression does with them.
        uint32_t w = img->width, h = img->height;
        // Only images of at most 65536 pixels, such as 256 x 256, are resized and re-encoded.
        // Halving plus one keeps both sides at least 1, and 1 + sel % 100 keeps the quality within
        // 1 to 100.
        if (uint64_t(w) * h <= 1 << 16) {
          auto small = image::resize_lanczos3(image::to_rgb(std::move(*img)), w / 2 + 1, h / 2 + 1);
          (void)image::encode_jpeg(small, 1 + sel % 100);
        }
      }
      break;
    }
  }
  return 0;
}
