#include "support/image_quirk_fixtures.h"

#include "support/image_fixtures.h"

#include <stdexcept>

namespace pelvaro::test {

namespace {

void le16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char(v >> 8 & 0xFF);
}
void le32(std::string& s, uint32_t v) {
  le16(s, v & 0xFFFF);
  le16(s, v >> 16);
}

// The offset of the first marker segment `marker` after SOI.
size_t find_segment(const std::string& j, uint8_t marker) {
  for (size_t i = 2; i + 4 <= j.size();) {
    if (uint8_t(j[i]) != 0xFF) break;
    if (uint8_t(j[i + 1]) == marker) return i;
    i += 2 + (size_t(uint8_t(j[i + 2])) << 8 | uint8_t(j[i + 3]));
  }
  throw std::runtime_error("marker not found");
}

// The bytes of a literal, embedded zeros included.
template <size_t N>
std::string bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

}  // namespace

std::string bmp_from(const BmpSpec& s) {
  std::string info;
  le32(info, s.header_size);
  if (s.header_size == 12) {
    le16(info, uint32_t(s.width));
    le16(info, uint32_t(s.height));
    le16(info, 1);
    le16(info, s.bpp);
  } else {
    le32(info, uint32_t(s.width));
    le32(info, uint32_t(s.height));
    le16(info, 1);
    le16(info, s.bpp);
    le32(info, s.compression);
    le32(info, uint32_t(s.data.size()));
    le32(info, 2835);
    le32(info, 2835);
    le32(info, uint32_t(s.palette.size()));
    le32(info, 0);
  }
  info.resize(s.header_size, '\0');
  for (uint32_t c : s.palette) {
    info += char(c & 0xFF);
    info += char(c >> 8 & 0xFF);
    info += char(c >> 16 & 0xFF);
    if (s.header_size != 12) info += '\0';
  }
  std::string out = "BM";
  le32(out, uint32_t(14 + info.size() + s.data.size()));
  le32(out, 0);
  le32(out, uint32_t(14 + info.size()));
  return out + info + s.data;
}

const std::vector<uint32_t> kRlePalette = {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF};

std::string rle8_codes() {
  return bytes(
      "\x02\x01"              // bottom row: two of colour 1,
      "\x00\x03\x02\x03\x02\x00"  // then absolute 2 3 2, padded to a 16-bit boundary
      "\x00\x00"              // end of line
      "\x01\x03"              // one of colour 3, the rest of the row left as it is
      "\x00\x00"
      "\x00\x02\x03\x00"      // delta: three pixels right
      "\x09\x02"              // nine of colour 2, clipped at the row's end
      "\x00\x01");            // end of bitmap: the top row stays as it is
}

std::vector<int> rle8_expected() {
  return {0, 0, 0, 0, 0,   // top row, never given
          0, 0, 0, 2, 2,   //
          3, 0, 0, 0, 0,   //
          1, 1, 2, 3, 2};  // bottom row
}

std::string rle4_codes() {
  return bytes(
      "\x03\x12"              // bottom row: 1 2 1,
      "\x00\x03\x32\x00"      // then absolute 3 2 0 (two bytes, no padding), the 0 past the row's end
      "\x00\x00"
      "\x00\x05\x01\x23\x10\x00"  // absolute 0 1 2 3 1: three bytes, padded
      "\x00\x00"
      "\x04\x33"              // four of colour 3
      "\x00\x01");
}

std::vector<int> rle4_expected() {
  return {0, 0, 0, 0, 0,   // top row, never given
          3, 3, 3, 3, 0,   //
          0, 1, 2, 3, 1,   //
          1, 2, 1, 3, 2};  // bottom row
}

std::string bmp_cut_header(int32_t w, int32_t h) {
  std::string out = bmp_header_only(w, h).substr(0, 31);
  const std::string size = [] { std::string s; le32(s, 31); return s; }();
  return out.replace(2, 4, size);
}

std::string bmp_os2_no_rows(uint16_t w, uint16_t h) {
  BmpSpec s;
  s.header_size = 12;
  s.width = w;
  s.height = h;
  return bmp_from(s);
}

std::string with_jfif_revision(std::string j, uint8_t major, uint8_t minor) {
  size_t at = find_segment(j, 0xE0);
  if (j.compare(at + 4, 5, std::string("JFIF\0", 5)) != 0) throw std::runtime_error("no JFIF marker");
  j[at + 9] = char(major);
  j[at + 10] = char(minor);
  return j;
}

std::string with_scan_end(std::string j, uint8_t se) {
  size_t at = find_segment(j, 0xDA);
  const size_t ns = uint8_t(j[at + 4]);
  j[at + 5 + 2 * ns + 1] = char(se);
  return j;
}

}  // namespace pelvaro::test
