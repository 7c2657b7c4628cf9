// BMP files: every header form is checked against the file before any pixel buffer is made;
// palette images (RLE8, RLE4 and plain rows) are decoded here, the other forms by stb_image.
#include <cstdlib>
#include <cstring>

#include "image/image.h"
#include "image/stb_bmp.h"

namespace pelvaro::image {

std::string too_large_text(uint64_t w, uint64_t h);  // decode.cpp

namespace {

enum : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3 };

struct Layout {
  uint32_t width = 0, height = 0;
  bool top_down = false;
  uint32_t bpp = 0, compression = kRgb;
  size_t data = 0;  // offset of the pixel data
  // The palette as RGB triples, for the RLE decoder.
  std::vector<uint8_t> palette;
};

uint32_t u16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t u32(const uint8_t* p) { return u16(p) | u16(p + 2) << 16; }

std::unexpected<std::string> fail(const char* why) { return std::unexpected(std::string(why)); }

std::expected<Layout, std::string> read_layout(std::string_view file) {
  const auto* p = reinterpret_cast<const uint8_t*>(file.data());
  const size_t n = file.size();
  if (n < 2 || p[0] != 'B' || p[1] != 'M') return fail("not a BMP file");
  if (n < 18) return fail("BMP header is truncated");
  const uint32_t header = u32(p + 14);
  // BITMAPCOREHEADER, the OS/2 2.x header (16 to 64 bytes), BITMAPINFOHEADER and its V2 to V5 forms.
  const bool core = header == 12;
  const bool os2 = header >= 16 && header <= 64 && header != 40 && header != 52 && header != 56;
  if (!core && !os2 && header != 40 && header != 52 && header != 56 && header != 108 && header != 124)
    return fail("unknown BMP header size");
  if (n < 14 + uint64_t(header)) return fail("BMP header is truncated");
  Layout l;
  int64_t w, h;
  if (core) {
    w = u16(p + 18);
    h = u16(p + 20);
    l.bpp = u16(p + 24);
  } else {
    w = int32_t(u32(p + 18));
    h = int32_t(u32(p + 22));
    l.bpp = u16(p + 28);
    if (header >= 20) l.compression = u32(p + 30);
  }
  if (w <= 0 || h == 0) return fail("BMP has no pixels");
  l.top_down = h < 0;
  l.width = uint32_t(w);
  l.height = uint32_t(h < 0 ? -h : h);
  switch (l.compression) {
    case kRgb:
      if (l.bpp != 1 && l.bpp != 4 && l.bpp != 8 && l.bpp != 16 && l.bpp != 24 && l.bpp != 32)
        return fail("unsupported BMP bit depth");
      break;
    case kRle8:
      if (l.bpp != 8) return fail("RLE8 BMP must have 8 bits per pixel");
      break;
    case kRle4:
      if (l.bpp != 4) return fail("RLE4 BMP must have 4 bits per pixel");
      break;
    case kBitfields:
      // For OS/2 2.x headers this value means Huffman coding.
      if (os2 || (l.bpp != 16 && l.bpp != 32)) return fail("unsupported BMP compression");
      break;
    default: return fail("unsupported BMP compression");
  }
  // Rows of more than 8 bits go to stb_image, which knows these header forms only.
  if (l.bpp > 8 && header != 12 && header != 40 && header != 56 && header != 108 && header != 124)
    return fail("unsupported BMP header for this bit depth");
  if (uint64_t(l.width) * l.height * 3 > kMaxDecodedBytes) return std::unexpected(too_large_text(l.width, l.height));

  // Masks follow a plain info header; the palette comes next, before the pixel data.
  uint64_t table = 14 + uint64_t(header) + (header == 40 && l.compression == kBitfields ? 12 : 0);
  if (table > n) return fail("BMP header is truncated");
  l.data = u32(p + 10);
  if (l.data < table || l.data > n) return fail("BMP pixel data offset is invalid");
  if (l.compression == kRgb || l.compression == kBitfields) {
    const uint64_t stride = (uint64_t(l.width) * l.bpp + 31) / 32 * 4;
    if (l.data + stride * l.height > n) return fail("BMP data is truncated");
  }
  if (l.bpp <= 8) {
    const size_t entry = core ? 3 : 4;
    uint64_t count = 1u << l.bpp;
    const uint32_t used = header >= 36 ? u32(p + 46) : 0;
    if (used > 0 && used < count) count = used;
    count = std::min<uint64_t>(count, (l.data - table) / entry);
    if (count == 0) return fail("BMP palette is missing");
    l.palette.assign(3 * (size_t(1) << l.bpp), 0);  // missing entries read as black
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* e = p + table + i * entry;
      l.palette[3 * i] = e[2];
      l.palette[3 * i + 1] = e[1];
      l.palette[3 * i + 2] = e[0];
    }
  }
  return l;
}

// Runs the RLE stream; with `out` null it only checks that the data is complete. Pixels it never
// reaches (skipped by a delta or an early end of line or bitmap) keep the first palette colour.
bool run_rle(std::string_view file, const Layout& l, uint8_t* out) {
  const auto* p = reinterpret_cast<const uint8_t*>(file.data());
  const size_t n = file.size();
  const bool rle4 = l.compression == kRle4;
  size_t i = l.data;
  uint64_t x = 0, row = 0;  // row counts in file order, from the first row stored
  auto put = [&](unsigned index) {
    if (out && x < l.width && row < l.height) {
      const uint64_t y = l.top_down ? row : l.height - 1 - row;
      std::memcpy(out + (y * l.width + x) * 3, &l.palette[3 * index], 3);
    }
    ++x;
  };
  while (row < l.height) {
    if (i + 2 > n) return false;
    const unsigned count = p[i], value = p[i + 1];
    i += 2;
    if (count > 0) {
      // A run wider than the row is clipped; it cannot move to the next row.
      const unsigned todo = unsigned(std::min<uint64_t>(count, x < l.width ? l.width - x : 0));
      if (!out) {
        x += count;
        continue;
      }
      for (unsigned k = 0; k < todo; ++k) put(rle4 ? (k % 2 ? value & 15 : value >> 4) : value);
      x += count - todo;
    } else if (value == 0) {
      x = 0;
      ++row;
    } else if (value == 1) {
      return true;
    } else if (value == 2) {
      if (i + 2 > n) return false;
      x += p[i];
      row += p[i + 1];
      i += 2;
    } else {
      // Absolute mode: `value` pixels given one by one, padded to a 16-bit boundary.
      const size_t bytes = rle4 ? (value + 1) / 2 : value;
      if (i + bytes > n) return false;
      for (unsigned k = 0; k < value; ++k) {
        const uint8_t b = p[i + (rle4 ? k / 2 : k)];
        if (out) put(rle4 ? (k % 2 ? b & 15 : b >> 4) : b);
        else ++x;
      }
      i += bytes + (bytes & 1);
    }
  }
  return true;  // every row was given, with no end-of-bitmap marker
}

}  // namespace

std::expected<Image, std::string> decode_bmp(std::string_view data, bool check_only) {
  auto layout = read_layout(data);
  if (!layout) return std::unexpected(layout.error());
  const Layout& l = *layout;
  Image img;
  img.width = l.width;
  img.height = l.height;
  img.channels = 3;
  if (l.compression == kRle8 || l.compression == kRle4) {
    if (!run_rle(data, l, nullptr)) return fail("BMP data is truncated");
    if (check_only) return img;
    img.pixels.resize(size_t(l.width) * l.height * 3);
    for (size_t k = 0, px = size_t(l.width) * l.height; k < px; ++k) std::memcpy(&img.pixels[3 * k], l.palette.data(), 3);
    run_rle(data, l, img.pixels.data());
    return img;
  }
  // Uncompressed rows that are all there hold no surprise: checking them needs no decoding.
  if (check_only) return img;
  if (l.bpp <= 8) {
    // stb_image misreads the palette of the OS/2 header; the rows are simple enough.
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    const size_t stride = (size_t(l.width) * l.bpp + 31) / 32 * 4;
    const unsigned per_byte = 8 / l.bpp, mask = (1u << l.bpp) - 1;
    img.pixels.resize(size_t(l.width) * l.height * 3);
    for (size_t row = 0; row < l.height; ++row) {
      const uint8_t* src = p + l.data + row * stride;
      uint8_t* dst = &img.pixels[(l.top_down ? row : l.height - 1 - row) * l.width * 3];
      for (size_t x = 0; x < l.width; ++x) {
        const unsigned shift = 8 - l.bpp * (1 + unsigned(x % per_byte));
        std::memcpy(dst + 3 * x, &l.palette[3 * ((src[x / per_byte] >> shift) & mask)], 3);
      }
    }
    return img;
  }
  if (data.size() > size_t(INT32_MAX)) return fail("file too large");
  int w = 0, h = 0;
  unsigned char* px = pelvaro_bmp_load_rgb(reinterpret_cast<const unsigned char*>(data.data()), int(data.size()), &w, &h);
  if (!px) return std::unexpected(std::string(pelvaro_bmp_failure()));
  if (uint32_t(w) != l.width || uint32_t(h) != l.height) {
    pelvaro_bmp_free(px);
    return fail("corrupt BMP header");
  }
  img.pixels.assign(px, px + size_t(w) * size_t(h) * 3);
  pelvaro_bmp_free(px);
  return img;
}

}  // namespace pelvaro::image
