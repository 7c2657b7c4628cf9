#pragma once
// Image files as other programs write them: BMP header forms, RLE8/RLE4 data, top-down rows,
// files that promise more than they hold, and JPEGs with harmless oddities.
#include <cstdint>
#include <string>
#include <vector>

namespace pelvaro::test {

// A BMP from its parts; the file header's size and data offset are computed.
struct BmpSpec {
  uint32_t header_size = 40;  // 12 (OS/2 1.x), 40, 56, 108, 124, or an OS/2 2.x size (16..64)
  int32_t width = 0, height = 0;  // a negative height stores the rows from the top
  uint16_t bpp = 24;
  uint32_t compression = 0;  // 1 RLE8, 2 RLE4
  std::vector<uint32_t> palette;  // 0xRRGGBB entries, stored as BGR (12-byte header) or BGRX
  std::string data;               // the stored pixel data: padded rows or RLE codes
};
std::string bmp_from(const BmpSpec& spec);

// The 4-colour palette of the RLE fixtures, and a 5 × 4 RLE8 picture with every code kind (runs,
// absolute mode with padding, end of line, a delta, an early end of bitmap); `rle8_expected` is
// its pixels from the top as palette indices.
extern const std::vector<uint32_t> kRlePalette;
std::string rle8_codes();
std::vector<int> rle8_expected();
// The same picture in RLE4 codes (runs of alternating nibbles, odd absolute runs).
std::string rle4_codes();
std::vector<int> rle4_expected();

// A 31-byte BMP: a 40-byte info header cut after the bit depth, promising w × h.
std::string bmp_cut_header(int32_t w, int32_t h);
// A 26-byte BMP: the 12-byte OS/2 header promising w × h of 24-bit rows, and no rows.
std::string bmp_os2_no_rows(uint16_t w, uint16_t h);

// A JPEG whose JFIF marker names revision major.minor (2.01 is written by some phones).
std::string with_jfif_revision(std::string jpeg, uint8_t major, uint8_t minor);
// A sequential JPEG whose scan header carries the spectral end `se` (63 in a plain file).
std::string with_scan_end(std::string jpeg, uint8_t se);

}  // namespace pelvaro::test
