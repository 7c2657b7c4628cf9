// Image files as other programs write them: every BMP header form, RLE data, top-down rows,
// harmless JPEG warnings; and files that promise more than they hold.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "image/image.h"
#include "support/image_fixtures.h"
#include "support/image_quirk_fixtures.h"
#include "support/test_support.h"

namespace pelvaro::test {
namespace {

using image::Format;
using image::Image;

// Palette indices to the RGB pixels they stand for.
image::Pixels from_palette(const std::vector<int>& indices) {
  image::Pixels out;
  for (int i : indices) {
    // Each index becomes three bytes: bits 16..23, 8..15 and 0..7 of its kRlePalette entry, in
    // that order. This lays the result out like decoded RGB pixels.
    uint32_t c = kRlePalette[size_t(i)];
    out.push_back(uint8_t(c >> 16));
    out.push_back(uint8_t(c >> 8));
    out.push_back(uint8_t(c));
  }
  return out;
}

// Stored rows (bottom-up unless `top_down`) of a 24-bit BMP of `img`.
std::string rows24(const Image& img, bool top_down) {
  // Each stored row is padded to a multiple of four bytes. For example, width 7 gives 21 bytes of
  // samples, rounded up to a stride of 24.
  const uint32_t stride = (img.width * 3 + 3) & ~3u;
  std::string out;
  for (uint32_t k = 0; k < img.height; ++k) {
    // k counts stored rows. A bottom-up file stores the last picture row first, so for height 5
    // stored row 0 is picture row 4.
    uint32_t y = top_down ? k : img.height - 1 - k;
    std::string row;
    for (uint32_t x = 0; x < img.width; ++x) {
      const uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 3];
      // BMP keeps each pixel as blue, green, red, so the RGB bytes are written reversed.
      row += {char(p[2]), char(p[1]), char(p[0])};
    }
    // The padding bytes up to the stride are zeros.
    row.resize(stride, '\0');
    out += row;
  }
  return out;
}

// Stored rows of a palette BMP of 1, 4 or 8 bits per pixel (indices, packed from the high bits).
std::string rows8(const std::vector<int>& top_first, uint32_t w, bool top_down, uint32_t bpp = 8) {
  // Rows pad to whole 32-bit words: 5 pixels at 4 bits are 20 bits, so the stride is (20 + 31) /
  // 32 * 4 = 4 bytes. The row count is the number of indices divided by w, so ten indices at width
  // 5 make 2 rows.
  const uint32_t h = uint32_t(top_first.size() / w), stride = (w * bpp + 31) / 32 * 4;
  std::string out;
  for (uint32_t k = 0; k < h; ++k) {
    uint32_t y = top_down ? k : h - 1 - k;
    std::string row(stride, '\0');
    for (uint32_t x = 0; x < w; ++x)
      row[x * bpp / 8] = char(uint8_t(row[x * bpp / 8]) | top_first[y * w + x] << (8 - bpp - x * bpp % 8));
    out += row;
  }
  return out;
}

}  // namespace

// Each case builds a BMP with bmp_from and must decode to the listed RGB pixels at the listed
// size. Header sizes 12, 64, 108 and 124 cover the OS/2, OS/2 2.x, V4 and V5 forms, and a negative
// height stores the rows top-down.
TEST(BmpDecode, RleTopDownAndEveryHeaderForm) {
  const Image photo24 = photo(7, 5);
  const auto rle8 = from_palette(rle8_expected()), rle4 = from_palette(rle4_expected());
  // Ten indices, which the 8-bit and 4-bit cases read as two rows of five and the RLE cases do not
  // use.
  const std::vector<int> indices = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1};
  struct Case {
    const char* name;
    BmpSpec spec;
    image::Pixels expected;
  } cases[] = {
      {"RLE8", {.width = 5, .height = 4, .bpp = 8, .compression = 1, .palette = kRlePalette, .data = rle8_codes()}, rle8},
      {"RLE4", {.width = 5, .height = 4, .bpp = 4, .compression = 2, .palette = kRlePalette, .data = rle4_codes()}, rle4},
      {"RLE8 with a V5 header", {.header_size = 124, .width = 5, .height = 4, .bpp = 8, .compression = 1,
                                 .palette = kRlePalette, .data = rle8_codes()}, rle8},
      {"RLE8 without an end-of-bitmap marker once every row is given",
       {.width = 2, .height = 2, .bpp = 8, .compression = 1, .palette = kRlePalette,
        .data = std::string("\x02\x01\x00\x00\x02\x03\x00\x00", 8)},
       from_palette({3, 3, 1, 1})},
      {"24-bit top-down", {.width = 7, .height = -5, .data = rows24(photo24, true)}, photo24.pixels},
      {"24-bit bottom-up", {.width = 7, .height = 5, .data = rows24(photo24, false)}, photo24.pixels},
      {"24-bit with a V4 header", {.header_size = 108, .width = 7, .height = 5, .data = rows24(photo24, false)}, photo24.pixels},
      {"8-bit top-down", {.width = 5, .height = -2, .bpp = 8, .palette = kRlePalette, .data = rows8(indices, 5, true)},
       from_palette(indices)},
      {"24-bit with the OS/2 header", {.header_size = 12, .width = 7, .height = 5, .data = rows24(photo24, false)},
       photo24.pixels},
      {"4-bit", {.width = 5, .height = 2, .bpp = 4, .palette = kRlePalette, .data = rows8(indices, 5, false, 4)},
       from_palette(indices)},
      {"1-bit top-down, two colours", {.width = 10, .height = -1, .bpp = 1, .palette = {0xFFFFFF, 0xFF0000},
                                       .data = rows8({0, 1, 1, 0, 0, 0, 0, 1, 0, 1}, 10, true, 1)},
       from_palette({0, 1, 1, 0, 0, 0, 0, 1, 0, 1})},
      {"8-bit with an OS/2 2.x header", {.header_size = 64, .width = 5, .height = 2, .bpp = 8, .palette = kRlePalette,
                                         .data = rows8(indices, 5, false)}, from_palette(indices)},
      {"8-bit with the OS/2 header", {.header_size = 12, .width = 5, .height = 2, .bpp = 8, .palette = kRlePalette,
                                      .data = rows8(indices, 5, false)}, from_palette(indices)},
  };
  // In the case without an end-of-bitmap, codes 02 01 and 02 03 are runs of two pixels of index 1
  // and of index 3, each closed by the 00 00 end-of-line. Rows are stored bottom-up, so the
  // picture's top row is 3, 3, and the decoder must stop once both rows are full.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = bmp_from(c.spec);
    auto img = image::decode_rgb(file, Format::Bmp);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, uint32_t(c.spec.width));
    // The height's sign only gives the storage order, so the decoded height is its absolute value:
    // -5 gives 5.
    EXPECT_EQ(img->height, uint32_t(std::abs(c.spec.height)));
    EXPECT_EQ(img->pixels, c.expected);
    // A check-only decode of the same bytes must accept the file too and report the same width.
    auto checked = image::decode_rgb(file, Format::Bmp, {.check_only = true});
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(checked->width, img->width);
  }
}

// Every case must fail, with and without check_only, with an error containing its text. A full
// decode of each must also peak below 64 MiB, so a file declaring a huge size is refused without
// making its buffer.
TEST(BmpDecode, FilesThatHoldLessThanTheyPromiseAreRefusedUpFront) {
  const std::string rle = rle8_codes();
  const BmpSpec rle8 = {.width = 5, .height = 4, .bpp = 8, .compression = 1, .palette = kRlePalette, .data = rle};
  // Copies the base spec, lets the case change some fields, and builds the file from the copy.
  auto with = [](BmpSpec s, auto change) {
    change(s);
    return bmp_from(s);
  };
  // A 9000 x 9000 24-bit file with a 124-byte header and only 64 bytes of rows. Its first 100
  // bytes stop inside the 138 bytes of file header plus V5 header.
  std::string v5 = bmp_from({.header_size = 124, .width = 9000, .height = 9000, .data = std::string(64, '\x10')});
  std::string bad_offset = bmp_from(rle8);
  // Bytes 10..13 hold the little-endian offset of the pixel data. Raising the low byte to 0xF0
  // points the offset past the end of this small file.
  bad_offset[10] = char(0xF0);
  // The cases are built as follows. The 24-bit cut keeps 54 header bytes plus 5 rows of 24 bytes,
  // less one. The RLE8 cuts end inside the codes: an absolute run of nine indices with two given,
  // a two-pixel run in a five-wide row, or a delta missing its second byte. Compression 1 needs 8
  // bits and compression 2 needs 4. 60000 x 60000 at 3 bytes a pixel is about 10.8 billion bytes,
  // far beyond 512 MiB.
  struct Case {
    const char* name;
    std::string data;
    const char* text;
  } cases[] = {
      {"31 bytes: a cut info header", bmp_cut_header(12000, 12000), "header is truncated"},
      {"26 bytes: the OS/2 header and no rows", bmp_os2_no_rows(12000, 12000), "truncated"},
      {"14 bytes: no header at all", bmp_cut_header(100, 100).substr(0, 14), "header is truncated"},
      {"a V5 header cut short", v5.substr(0, 100), "header is truncated"},
      {"a V5 header and 64 bytes of rows", v5, "truncated"},
      {"24-bit rows cut by one byte", bmp_from({.width = 7, .height = 5, .data = rows24(photo(7, 5), false)}).substr(0, 54 + 120 - 1),
       "truncated"},
      {"RLE8 codes cut before the end", with(rle8, [&](BmpSpec& s) { s.data = rle.substr(0, 9); }), "truncated"},
      {"RLE8 absolute run past the end", with(rle8, [](BmpSpec& s) { s.data = std::string("\x00\x09\x01\x02", 4); }),
       "truncated"},
      {"RLE8 codes that stop mid-row", with(rle8, [](BmpSpec& s) { s.data = std::string("\x02\x01", 2); }), "truncated"},
      {"RLE8 delta cut", with(rle8, [](BmpSpec& s) { s.data = std::string("\x00\x02\x01", 3); }), "truncated"},
      {"JPEG inside", with(rle8, [](BmpSpec& s) { s.compression = 4; }), "compression"},
      {"PNG inside", with(rle8, [](BmpSpec& s) { s.compression = 5; }), "compression"},
      {"compression 7", with(rle8, [](BmpSpec& s) { s.compression = 7; }), "compression"},
      {"Huffman in an OS/2 2.x header",
       with(rle8, [](BmpSpec& s) { s.header_size = 64; s.compression = 3; s.bpp = 1; }), "compression"},
      {"RLE8 at 4 bits", with(rle8, [](BmpSpec& s) { s.bpp = 4; }), "8 bits"},
      {"RLE4 at 8 bits", with(rle8, [](BmpSpec& s) { s.compression = 2; }), "4 bits"},
      {"2 bits per pixel", with(rle8, [](BmpSpec& s) { s.compression = 0; s.bpp = 2; }), "bit depth"},
      {"24-bit with an OS/2 2.x header", bmp_from({.header_size = 64, .width = 2, .height = 1, .data = std::string(8, '\0')}),
       "unsupported BMP header"},
      {"header size 200", with(rle8, [](BmpSpec& s) { s.header_size = 200; }), "header size"},
      {"header size 0", std::string("BM\0\0\0\0\0\0\0\0\x12\0\0\0\0\0\0\0", 18), "header size"},
      {"data offset past the end", bad_offset, "offset"},
      {"width 0", with(rle8, [](BmpSpec& s) { s.width = 0; }), "no pixels"},
      {"height 0", with(rle8, [](BmpSpec& s) { s.height = 0; }), "no pixels"},
      {"negative width", with(rle8, [](BmpSpec& s) { s.width = -5; }), "no pixels"},
      {"RLE without a palette", with(rle8, [](BmpSpec& s) { s.palette.clear(); }), "palette"},
      {"60000 x 60000 RLE8 promising the rest by an end-of-bitmap",
       with(rle8, [](BmpSpec& s) { s.width = 60000; s.height = 60000; s.data = std::string("\x00\x01", 2); }), "512 MiB"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both decode modes run on each file, and both must refuse it.
    for (bool check_only : {false, true}) {
      auto r = image::decode_rgb(c.data, Format::Bmp, {.check_only = check_only});
      // The streamed message is only built when the assertion fails, that is when a value came
      // back, so r-> is read only then.
      ASSERT_FALSE(r) << "decoded " << r->width << "x" << r->height;
      EXPECT_NE(r.error().find(c.text), std::string::npos) << r.error();
    }
    // The decode runs through child_peak_kib; only its peak is checked, and it must stay under 64
    // * 1024 KiB.
    long kib = child_peak_kib([&] { return image::decode_rgb(c.data, Format::Bmp) ? 1 : 0; });
    EXPECT_LT(kib, 64 * 1024);
  }
}

// Quirky copies of one plain JPEG must decode to exactly its pixels through decode_rgb,
// decode_jpeg and a check-only decode. Cut or noise-filled copies must fail in all three.
TEST(JpegDecode, WarningsThatLoseNothingPassAndDamageStillFails) {
  const Image src = photo(64, 48), gray = photo(64, 48, 1);
  const std::string plain = jpeg_file(src), plain_gray = jpeg_file(gray);
  const auto reference = image::decode_rgb(plain, Format::Jpeg);
  ASSERT_TRUE(reference);
  struct Case {
    const char* name;
    std::string data;
    bool decodes;
  } cases[] = {
      {"JFIF 2.01", with_jfif_revision(plain, 2, 1), true},
      {"JFIF 3.00", with_jfif_revision(plain, 3, 0), true},
      {"scan header of a progressive file in a sequential one", with_scan_end(plain, 0), true},
      {"both", with_scan_end(with_jfif_revision(plain, 2, 1), 0), true},
      {"JFIF 2.01 cut in half", with_jfif_revision(plain, 2, 1).substr(0, plain.size() / 2), false},
      {"JFIF 2.01 with a scan of noise",
       with_jfif_revision(plain, 2, 1).substr(0, plain.size() - 200) + std::string(198, '\xA5') + "\xFF\xD9", false},
  };
  // The noise case keeps the original length: the last 200 bytes become 198 bytes of 0xA5 plus the
  // two-byte end-of-image marker FF D9.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rgb = image::decode_rgb(c.data, Format::Jpeg);
    auto mem = image::decode_jpeg(c.data);
    auto checked = image::decode_rgb(c.data, Format::Jpeg, {.check_only = true});
    EXPECT_EQ(bool(rgb), c.decodes) << (rgb ? "" : rgb.error());
    EXPECT_EQ(bool(mem), c.decodes);
    EXPECT_EQ(bool(checked), c.decodes);
    // Also guarded by rgb, so a case that wrongly failed does not dereference an empty result.
    if (c.decodes && rgb) {
      EXPECT_EQ(rgb->pixels, reference->pixels) << "the same picture";
    }
  }
  // decode_jpeg keeps a gray file at one channel even under the JFIF 2.01 revision.
  auto g = image::decode_jpeg(with_jfif_revision(plain_gray, 2, 1));
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(g->channels, 1);
}

// The declared size sits at the limit as gray but far over it for the RGB buffer that decode_rgb
// builds, so both modes must refuse it.
TEST(JpegDecode, LimitAppliesToTheBufferActuallyMade) {
  // 16384 x 32768 gray is exactly 512 MiB as gray, three times that as RGB.
  const std::string gray = with_declared_size(jpeg_file(photo(64, 64, 1)), 16384, 32768);
  for (bool check_only : {false, true}) {
    auto r = image::decode_rgb(gray, Format::Jpeg, {.check_only = check_only});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("512 MiB"), std::string::npos) << r.error();
  }
  // The refused decode must also peak under 64 MiB, so nothing near the declared size is
  // allocated.
  long kib = child_peak_kib([&] { return image::decode_rgb(gray, Format::Jpeg) ? 1 : 0; });
  EXPECT_LT(kib, 64 * 1024);
  // CMYK is decoded through a four-channel buffer: 9000 x 16000 is 432 MB as RGB, 576 MB before.
  auto cmyk = image::decode_rgb(with_declared_size(cmyk_jpeg(16, 16, 0, 0, 0, 0), 9000, 16000), Format::Jpeg,
                                {.check_only = true});
  // The check-only pass must already refuse this file. Against 536870912 bytes, only the
  // four-channel size is over, so the limit is measured on that buffer.
  ASSERT_FALSE(cmyk);
  EXPECT_NE(cmyk.error().find("512 MiB"), std::string::npos) << cmyk.error();
}

}  // namespace pelvaro::test
