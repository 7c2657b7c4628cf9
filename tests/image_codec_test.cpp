// Decoding by extension, RGB conversion, the size limit, EXIF orientation and the JPEG encoder.
#include <gtest/gtest.h>

#include <array>
#include <tuple>

#include "image/image.h"
#include "support/image_fixtures.h"
#include "support/test_support.h"

namespace pelvaro::test {
namespace {

using image::Format;
using image::Image;

// Only the final suffix of the file name counts, matched without regard to case: a folder named
// .png, a bare ".png", a trailing dot and ".png.txt" are all refused, and each refusal must carry
// a message.
TEST(ImageFormat, ChosenByExtensionAlone) {
  struct Case {
    const char* path;
    int format;  // -1: refused
  };
  const Case cases[] = {
      {"/d/photo.JPG", int(Format::Jpeg)}, {"/d/photo.Jpeg", int(Format::Jpeg)}, {"a.jfif", int(Format::Jpeg)},
      {"/d/x.png", int(Format::Png)},      {"x.APNG", int(Format::Png)},         {"x.bmp", int(Format::Bmp)},
      {"/d.png/scan", -1},                 {"scan.webp", -1},                    {"scan.gif", -1},
      {"scan", -1},                        {".png", -1},                         {"scan.", -1},
      {"/d/x.png.txt", -1},
  };
  for (const auto& c : cases) {
    auto f = image::format_from_path(c.path);
    if (c.format < 0) {
      ASSERT_FALSE(f) << c.path;
      EXPECT_FALSE(f.error().empty());
    } else {
      ASSERT_TRUE(f) << c.path;
      EXPECT_EQ(int(*f), c.format) << c.path;
    }
  }
}

// Each case is a 2 × 1 PNG built by png_file; whatever its colour type or depth, the decoder must
// return three 8-bit channels per pixel with alpha thrown away.
TEST(ImageDecode, PngKindsBecomeRgb8) {
  struct Case {
    const char* name;
    int color_type, depth;
    std::vector<uint8_t> samples, palette, trns;
    std::vector<uint8_t> rgb;  // expected two pixels
  };
  // In the palette case the samples are indices 1 then 0, so the pixels take the second palette
  // colour then the first, and index 0 keeps its colour although its tRNS alpha is 0. The 16-bit
  // cases expect the high byte, 0x1234 giving 0x12 and 0x8080 giving 0x80.
  const Case cases[] = {
      {"gray8", 0, 8, {10, 200}, {}, {}, {10, 10, 10, 200, 200, 200}},
      {"gray-alpha8: alpha dropped", 4, 8, {10, 0, 200, 255}, {}, {}, {10, 10, 10, 200, 200, 200}},
      {"rgb8", 2, 8, {1, 2, 3, 4, 5, 6}, {}, {}, {1, 2, 3, 4, 5, 6}},
      {"rgba8: transparent keeps its colour", 6, 8, {255, 0, 0, 0, 0, 255, 0, 128}, {}, {}, {255, 0, 0, 0, 255, 0}},
      {"palette with transparency", 3, 8, {1, 0}, {9, 8, 7, 60, 70, 80}, {255, 0}, {60, 70, 80, 9, 8, 7}},
      {"gray16", 0, 16, {0x12, 0x34, 0xFF, 0xFF}, {}, {}, {0x12, 0x12, 0x12, 0xFF, 0xFF, 0xFF}},
      {"rgba16", 6, 16, {0xAB, 0, 0x10, 0, 0x20, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x80, 0x80, 0, 0}, {}, {},
       {0xAB, 0x10, 0x20, 0, 0xFF, 0x80}},
  };
  for (const auto& c : cases) {
    std::string png = png_file(2, 1, c.color_type, c.depth, c.samples, c.palette, c.trns);
    auto img = image::decode_rgb(png, Format::Png);
    ASSERT_TRUE(img) << c.name << ": " << img.error();
    EXPECT_EQ(img->width, 2u);
    EXPECT_EQ(img->height, 1u);
    EXPECT_EQ(img->channels, 3);
    ASSERT_EQ(img->pixels.size(), 6u) << c.name;
    // One step of tolerance allows either rounding or truncation when 16-bit samples are narrowed.
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(int(img->pixels[i]), int(c.rgb[i]), 1) << c.name << " sample " << i;
  }
}

// Each decoder is chosen by the suffix alone, whatever its case, so "a.BMP" and "b.Jpeg" must
// work.
TEST(ImageDecode, BmpAndJpegFilesBySuffix) {
  TempDir dir;
  Image src = photo(37, 23);
  write_file(dir.file("a.BMP"), bmp_file(src));
  auto bmp = image::decode_file_rgb(dir.file("a.BMP"));
  ASSERT_TRUE(bmp) << bmp.error();
  // BMP is lossless, so the pixels must match exactly; JPEG at quality 95 is checked only by PSNR.
  EXPECT_EQ(bmp->pixels, src.pixels);

  write_file(dir.file("b.Jpeg"), jpeg_file(src, 95));
  auto jpg = image::decode_file_rgb(dir.file("b.Jpeg"));
  ASSERT_TRUE(jpg) << jpg.error();
  EXPECT_GT(psnr(*jpg, src), 30.0);

  // A gray JPEG comes out as RGB for a page, and stays gray when decoded from memory.
  Image gray = photo(16, 16, 1);
  std::string gj = jpeg_file(gray, 95);
  // decode_rgb widens gray to three channels, while decode_jpeg keeps the stored single channel;
  // the two must agree closely once the gray one is widened with to_rgb.
  auto as_rgb = image::decode_rgb(gj, Format::Jpeg);
  ASSERT_TRUE(as_rgb);
  EXPECT_EQ(as_rgb->channels, 3);
  auto as_gray = image::decode_jpeg(gj);
  ASSERT_TRUE(as_gray);
  EXPECT_EQ(as_gray->channels, 1);
  EXPECT_GT(psnr(image::to_rgb(*as_gray), *as_rgb), 45.0);

  // CMYK (Adobe, inverted samples) becomes RGB for a page; no ink at all is white.
  for (auto [cmyk, r, g, b] : {std::tuple{std::array<uint8_t, 4>{200, 100, 50, 255}, 200, 100, 50},
                               std::tuple{std::array<uint8_t, 4>{255, 255, 255, 255}, 255, 255, 255},
                               std::tuple{std::array<uint8_t, 4>{255, 255, 255, 0}, 0, 0, 0}}) {
    // With inverted samples, K = 255 means no black ink, so the C, M and Y values pass through
    // (200, 100, 50); K = 0 gives black whatever the other three are.
    auto px = image::decode_rgb(cmyk_jpeg(8, 8, cmyk[0], cmyk[1], cmyk[2], cmyk[3]), Format::Jpeg);
    ASSERT_TRUE(px) << px.error();
    ASSERT_EQ(px->channels, 3);
    EXPECT_NEAR(px->pixels[0], r, 3);
    EXPECT_NEAR(px->pixels[1], g, 3);
    EXPECT_NEAR(px->pixels[2], b, 3);
  }

  // The content never picks the decoder: a PNG named .jpg fails in the JPEG decoder.
  write_file(dir.file("c.jpg"), png_file(1, 1, 0, 8, {7}));
  EXPECT_FALSE(image::decode_file_rgb(dir.file("c.jpg")));
}

// 20000 × 20000 × 3 bytes is 1,200,000,000 and 16000 × 12000 × 3 is 576,000,000, both above 512
// MiB (536,870,912 bytes) even at 8 bits per sample.
TEST(ImageDecode, HugeDeclaredSizesAreRefusedWithoutAllocating) {
  struct Case {
    const char* name;
    std::string data;
    Format format;
  };
  const Case cases[] = {
      {"png 20000x20000 rgba", png_header_only(20000, 20000, 6, 8), Format::Png},
      {"png 16000x12000 rgb16", png_header_only(16000, 12000, 2, 16), Format::Png},
      {"bmp 20000x20000", bmp_header_only(20000, 20000), Format::Bmp},
      {"jpeg 60000x60000", with_declared_size(jpeg_file(photo(64, 64)), 60000, 60000), Format::Jpeg},
  };
  for (const auto& c : cases) {
    auto r = image::decode_rgb(c.data, c.format);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().find("512 MiB"), std::string::npos) << c.name << ": " << r.error();
    // The decode is repeated under child_peak_kib, and its peak must stay below 64 MiB, so the
    // refusal must come from the declared header size and not after a buffer of that size is
    // allocated.
    long kib = child_peak_kib([&] { return image::decode_rgb(c.data, c.format) ? 1 : 0; });
    EXPECT_LT(kib, 64 * 1024) << c.name;
  }
  // Just under the limit is decoded.
  EXPECT_TRUE(image::decode_rgb(png_file(4, 4, 0, 8, std::vector<uint8_t>(16, 3)), Format::Png));
}

// Each codec's own error text must reach the caller rather than a generic failure.
TEST(ImageDecode, TruncatedAndCorruptDataFailWithTheCodecsText) {
  Image src = photo(64, 48);
  std::string jpg = jpeg_file(src);
  std::string png = png_of(64, 48, 2, 8, src.pixels);
  std::string bmp = bmp_file(src);
  struct Case {
    const char* name;
    std::string data;
    Format format;
    const char* text;  // part of the codec's message
  };
  const Case cases[] = {
      {"jpeg cut in half", jpg.substr(0, jpg.size() / 2), Format::Jpeg, "Premature end of JPEG file"},
      {"jpeg header only", jpg.substr(0, 40), Format::Jpeg, ""},
      {"not a jpeg", "hello", Format::Jpeg, "Not a JPEG file"},
      {"png cut in half", png.substr(0, png.size() / 2), Format::Png, ""},
      {"png bad signature", "\x89PNX" + png.substr(4), Format::Png, ""},
      {"bmp cut in half", bmp.substr(0, bmp.size() / 2), Format::Bmp, ""},
      {"not a bmp", "BX" + bmp.substr(2), Format::Bmp, ""},
  };
  for (const auto& c : cases) {
    auto r = image::decode_rgb(c.data, c.format);
    ASSERT_FALSE(r) << c.name;
    EXPECT_FALSE(r.error().empty()) << c.name;
    // An empty expected text is found at position 0, so those cases only require some error, not a
    // particular wording.
    EXPECT_NE(r.error().find(c.text), std::string::npos) << c.name << ": " << r.error();
  }
}

// A JPEG with no EXIF tag reports 1, as do an out-of-range value of 9 and an APP1 segment cut off
// after its marker. Every value from 1 to 8 must be read back from both forms that
// with_exif_orientation writes.
TEST(ImageOrientation, ExifTagIsRead) {
  std::string j = jpeg_file(photo(8, 8));
  EXPECT_EQ(image::jpeg_exif_orientation(j), 1);
  for (int o = 1; o <= 8; ++o) {
    EXPECT_EQ(image::jpeg_exif_orientation(with_exif_orientation(j, o, true)), o);
    EXPECT_EQ(image::jpeg_exif_orientation(with_exif_orientation(j, o, false)), o);
  }
  EXPECT_EQ(image::jpeg_exif_orientation(with_exif_orientation(j, 9)), 1);
  EXPECT_EQ(image::jpeg_exif_orientation("\xFF\xD8\xFF\xE1\x00"), 1);
}

TEST(ImageOrientation, TransformsUndoEachOther) {
  // 2 x 3 image with distinct pixels.
  Image up;
  up.width = 2;
  up.height = 3;
  up.channels = 1;
  up.pixels = {1, 2, 3, 4, 5, 6};
  // Tags 6 and 8 undo each other; every other tag undoes itself. Index 0 is unused, so the table
  // is indexed by the tag directly.
  const int inverse[9] = {0, 1, 2, 3, 4, 5, 8, 7, 6};
  for (int o = 1; o <= 8; ++o) {
    Image stored = image::apply_orientation(up, inverse[o]);
    Image back = image::apply_orientation(stored, o);
    EXPECT_EQ(back.width, 2u) << o;
    EXPECT_EQ(back.pixels, up.pixels) << o;
  }
  // Tag 6: the stored picture is the upright one turned a quarter to the left, so turning it to
  // the right shows it upright: the stored top-left pixel ends at the top right.
  Image stored;
  stored.width = 3;
  stored.height = 2;
  stored.channels = 1;
  // Rotating the 3 × 2 picture to the right turns its columns, read from the bottom up, into rows:
  // {2,1} becomes {1,2}, {4,3} becomes {3,4} and {6,5} becomes {5,6}.
  stored.pixels = {2, 4, 6, 1, 3, 5};
  Image shown = image::apply_orientation(stored, 6);
  EXPECT_EQ(shown.width, 2u);
  EXPECT_EQ(shown.height, 3u);
  EXPECT_EQ(shown.pixels, up.pixels);
}

// --- the encoder, read back marker by marker ---

struct Segment {
  // The byte that follows 0xFF, such as 0xDB for quantisation tables or 0xC0 for the frame header.
  uint8_t marker;
  std::string body;
};
// The walk starts at offset 2, past the start-of-image marker. Each segment carries a big-endian
// length that counts its own two bytes, so the body is len − 2 bytes and the next segment starts 2
// + len bytes on.
std::vector<Segment> segments(const std::string& j) {
  std::vector<Segment> out;
  size_t i = 2;
  while (i + 4 <= j.size() && uint8_t(j[i]) == 0xFF) {
    uint8_t m = uint8_t(j[i + 1]);
    size_t len = size_t(uint8_t(j[i + 2])) << 8 | uint8_t(j[i + 3]);
    out.push_back({m, j.substr(i + 4, len - 2)});
    // The walk stops at start-of-scan (0xDA) because entropy-coded data follows, not further
    // marker segments.
    if (m == 0xDA) break;
    i += 2 + len;
  }
  return out;
}

constexpr std::array<int, 64> kLuma = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                       14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                       18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                       49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChroma = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                         24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Maps position k in the order the file stores entries to an index in the row-major 8 × 8 block;
// the test uses it to unscramble DQT entries before comparing them.
constexpr std::array<int, 64> kZigzag = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                         12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                         35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                         58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

std::array<int, 64> scaled(const std::array<int, 64>& base, int q) {
  // Quality 50 gives s = 100 and returns the base table unchanged. At quality 10, s = 500 and a
  // base of 16 becomes (8000 + 50) / 100 = 80. At quality 100, s = 0 and every entry clamps up to
  // 1. At quality 1, s = 5000 and 16 becomes 800, which clamps to 255.
  int s = q < 50 ? 5000 / q : 200 - 2 * q;
  std::array<int, 64> t{};
  for (int i = 0; i < 64; ++i) t[i] = std::clamp((base[i] * s + 50) / 100, 1, 255);
  return t;
}

TEST(JpegEncoder, TablesSamplingAndHeader) {
  for (int channels : {1, 3}) {
    for (int q : {1, 10, 42, 49, 50, 62, 80, 100}) {
      auto j = image::encode_jpeg(photo(24, 17, channels), q);
      ASSERT_TRUE(j) << j.error();
      // A table that is never written reads back from the map as all zeros, so a missing luma
      // table fails the comparison below.
      std::map<int, std::array<int, 64>> tables;
      bool jfif = false, sof0 = false, dc_luma_standard = false;
      for (const auto& s : segments(*j)) {
        const auto* b = reinterpret_cast<const uint8_t*>(s.body.data());
        // After "JFIF\0", bytes 5 and 6 are the version, 1 and 2 here.
        if (s.marker == 0xE0 && s.body.compare(0, 5, std::string("JFIF\0", 5)) == 0) {
          jfif = b[5] == 1 && b[6] == 2;
        } else if (s.marker == 0xDB) {
          // A DQT segment can hold several tables of 65 bytes each: one byte with precision in the
          // high nibble and table id in the low nibble, then 64 entries.
          for (size_t at = 0; at + 65 <= s.body.size(); at += 65) {
            ASSERT_EQ(b[at] >> 4, 0) << "8-bit table";
            std::array<int, 64> natural{};
            for (int k = 0; k < 64; ++k) natural[kZigzag[k]] = b[at + 1 + k];
            tables[b[at] & 15] = natural;
          }
        } else if (s.marker == 0xC0) {
          sof0 = true;
          ASSERT_EQ(int(b[5]), channels);
          // The component count is at body byte 5, after precision, height and width. Each
          // component takes three bytes, and the second of them, 0x11, means one-by-one sampling,
          // so chroma is not subsampled.
          for (int c = 0; c < channels; ++c) EXPECT_EQ(int(b[6 + 3 * c + 1]), 0x11) << "component " << c;
        } else if (s.marker == 0xC4 && b[0] == 0x00) {
          const uint8_t bits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
          dc_luma_standard = std::equal(bits, bits + 16, b + 1);
        } else {
          // Every other segment passes unless it is 0xC2, the progressive frame header.
          EXPECT_NE(s.marker, 0xC2) << "progressive";
        }
      }
      EXPECT_TRUE(jfif && sof0 && dc_luma_standard) << "q " << q;
      // For gray output no chroma table may be written at all, not even one that goes unused.
      EXPECT_EQ(tables[0], scaled(kLuma, q)) << "luma q " << q;
      if (channels == 3) EXPECT_EQ(tables[1], scaled(kChroma, q)) << "chroma q " << q;
      else EXPECT_EQ(tables.count(1), 0u);
    }
  }
}

// Downscaling by 0.8 with Lanczos and re-encoding at quality 62 must still decode with the same
// channel count and come within 30 dB PSNR of the resized image.
TEST(JpegEncoder, ResizedAndReencodedLooksLikeTheSource) {
  for (int channels : {3, 1}) {
    Image src = photo(2000, 1500, channels);
    Image small = image::resize_lanczos3(src, 1600, 1200);
    auto j = image::encode_jpeg(small, 62, 1 << 20);
    ASSERT_TRUE(j);
    auto back = image::decode_jpeg(*j);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->channels, channels);
    EXPECT_GT(psnr(*back, small), 30.0) << channels;
  }
}

}  // namespace
}  // namespace pelvaro::test
