// Images to PDF and compression on files as other programs write them, and on files that
// promise more than they hold.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "image/image.h"
#include "pdf/compress/compress.h"
#include "pdf/images_to_pdf.h"
#include "support/image_fixtures.h"
#include "support/image_quirk_fixtures.h"
#include "support/test_support.h"

namespace pelvaro::test {
namespace {

using image::Image;

// Command arguments for cmd_images_to_pdf with a Fit page, no margin and centring, so the page
// holds the image at its own size.
json args(const std::vector<std::string>& images, const std::string& out) {
  return json{{"images", images}, {"pageSize", "Fit"},   {"orientation", "auto"},
              {"marginMm", 0},    {"centerImage", true}, {"outputPath", out}};
}

// The RGB samples of the image that page 1 of a built PDF draws.
image::Pixels page_samples(const std::string& pdf, uint32_t& w, uint32_t& h) {
  QPDF q;
  q.processFile(pdf.c_str());
  // at(0) throws when the file has no pages, which fails the test instead of reading a missing
  // page.
  QPDFObjectHandle page = q.getAllPages().at(0);
  QPDFObjectHandle img = page.getKey("/Resources").getKey("/XObject").getKey("/Im0");
  w = uint32_t(img.getDict().getKey("/Width").getIntValue());
  h = uint32_t(img.getDict().getKey("/Height").getIntValue());
  // qpdf_dl_all decodes every filter on the stream, so the bytes compare directly with RGB pixels
  // whatever compression was stored.
  auto b = img.getStreamData(qpdf_dl_all);
  return image::Pixels(b->getBuffer(), b->getBuffer() + b->getSize());
}

// Each palette index becomes the red, green and blue bytes of its kRlePalette entry, taken by
// shifts of 16, 8 and 0.
image::Pixels palette_pixels(const std::vector<int>& indices) {
  image::Pixels out;
  for (int i : indices)
    for (int shift : {16, 8, 0}) out.push_back(uint8_t(kRlePalette[size_t(i)] >> shift));
  return out;
}

}  // namespace

// An RLE8 BMP, an RLE4 BMP with an upper-case extension, and a top-down BMP must each become a
// one-page PDF. Each page's image must hold the expected RGB samples at the right size, be listed
// by pdfimages as one rgb image, and be drawn by mutool without error.
TEST(ImagesToPdfQuirks, RleTopDownAndJfif201FilesBecomePages) {
  TempDir dir;
  const Image photo_src = photo(12, 8);
  std::string top_down_rows;
  // Rows go out in picture order, since the case declares height -8.
  for (uint32_t y = 0; y < 8; ++y) {
    std::string row;
    for (uint32_t x = 0; x < 12; ++x) {
      const uint8_t* p = &photo_src.pixels[(y * 12 + x) * 3];
      row += {char(p[2]), char(p[1]), char(p[0])};
    }
    top_down_rows += row;  // 36 bytes: no padding
  }
  struct Case {
    const char* file;
    std::string data;
    uint32_t w, h;
    image::Pixels expected;
  } cases[] = {
      {"rle8.bmp", bmp_from({.width = 5, .height = 4, .bpp = 8, .compression = 1, .palette = kRlePalette, .data = rle8_codes()}),
       5, 4, palette_pixels(rle8_expected())},
      {"rle4.BMP", bmp_from({.width = 5, .height = 4, .bpp = 4, .compression = 2, .palette = kRlePalette, .data = rle4_codes()}),
       5, 4, palette_pixels(rle4_expected())},
      {"top-down.bmp", bmp_from({.width = 12, .height = -8, .data = top_down_rows}), 12, 8, photo_src.pixels},
  };
  Invoker inv;
  for (auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_file(dir.file(c.file), c.data);
    const std::string out = dir.file(std::string(c.file) + ".pdf");
    auto a = inv.call("cmd_images_to_pdf", args({dir.file(c.file)}, out));
    ASSERT_TRUE(a.ok()) << a.body;
    uint32_t w = 0, h = 0;
    EXPECT_EQ(page_samples(out, w, h), c.expected);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    // Counts the listing lines containing ' rgb '; exactly one image must be listed with that
    // colour space.
    EXPECT_EQ(run_capture("pdfimages -list '" + out + "' | grep -c ' rgb '"), "1\n");
    // All of mutool's output is discarded and echo $? prints its exit status, so "0" means the
    // page rendered without error.
    EXPECT_EQ(run_capture("mutool draw -q -o /dev/null '" + out + "' >/dev/null 2>&1; echo $?"), "0\n");
  }

  // A phone's JFIF 2.01 photo with a sequential scan header that names Se 0.
  const std::string phone = with_scan_end(with_jfif_revision(jpeg_file(photo(40, 30)), 2, 1), 0);
  write_file(dir.file("phone.jpg"), phone);
  auto a = inv.call("cmd_images_to_pdf", args({dir.file("phone.jpg")}, dir.file("phone.pdf")));
  ASSERT_TRUE(a.ok()) << a.body;
  // The reference decodes the unaltered file, so the JFIF revision and scan-end changes must not
  // alter a single sample.
  auto decoded = image::decode_rgb(jpeg_file(photo(40, 30)), image::Format::Jpeg);
  ASSERT_TRUE(decoded);
  uint32_t w = 0, h = 0;
  EXPECT_EQ(page_samples(dir.file("phone.pdf"), w, h), decoded->pixels) << "the picture the plain file holds";
}

// Each lying file follows a valid PNG in the list. The build must fail naming that path and write
// no output. Given alone, the file must keep the peak under 64 MiB.
TEST(ImagesToPdfQuirks, LyingFilesAreRefusedQuicklyAndWriteNothing) {
  TempDir dir;
  struct Case {
    const char* file;
    std::string data;
  } cases[] = {
      {"cut.bmp", bmp_cut_header(16000, 8000)},
      {"os2.bmp", bmp_os2_no_rows(12000, 12000)},
      {"gray.jpg", with_declared_size(jpeg_file(photo(64, 64, 1)), 16384, 32768)},
  };
  // The two BMPs are only 31 and 26 bytes long, yet declare 16000 x 8000 and 12000 x 12000 pixels.
  ASSERT_EQ(cases[0].data.size(), 31u);
  ASSERT_EQ(cases[1].data.size(), 26u);
  write_file(dir.file("ok.png"), png_file(1, 1, 0, 8, {9}));
  const std::string out = dir.file("out.pdf");
  for (auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.file(c.file);
    write_file(path, c.data);
    auto r = pdf::images_to_pdf({dir.file("ok.png"), path}, "A4", "auto", 10, true, out);
    ASSERT_FALSE(r);
    // rfind from position 0 can only match at the start, so this checks that the error begins with
    // the per-file prefix.
    EXPECT_EQ(r.error().rfind("Không thể đọc ảnh '" + path + "': ", 0), 0u) << r.error();
    EXPECT_FALSE(file_exists(out));
    long kib = child_peak_kib([&] { return pdf::images_to_pdf({path}, "A4", "auto", 10, true, out) ? 1 : 0; });
    EXPECT_LT(kib, 64 * 1024);
  }
}

// Two JPEG streams with harmless warnings go into one PDF. Medium compression must shrink each
// stream by more than 512 bytes, and the page must still render within a mean difference of 4.
TEST(CompressQuirks, JpegsWithHarmlessWarningsAreReencoded) {
  TempDir dir;
  const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  const Image src = noisy(300, 200, 3, 20);
  const std::string plain = jpeg_file(src, 95);
  // One stream carries JFIF revision 2.01 and the other a scan header with Se 0. Both go through
  // padded with 40000.
  const std::string images[] = {padded(with_jfif_revision(plain, 2, 1), 40000), padded(with_scan_end(plain, 0), 40000)};
  std::vector<ImageObject> objects;
  for (auto& j : images)
    objects.push_back({"/Subtype /Image /Width 300 /Height 200 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode", j});
  write_pdf(in, PdfSpec{.images = objects});
  ASSERT_TRUE(pdf::compress_pdf(in, "medium", false, out));
  QPDF q;
  q.processFile(out.c_str());
  QPDFObjectHandle page = q.getAllPages().at(0);
  QPDFObjectHandle xobjects = page.getKey("/Resources").getKey("/XObject");
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // getRawStreamData gives the stored, undecoded bytes, which is the size the output file
    // actually holds.
    auto raw = xobjects.getKey("/Im" + std::to_string(i)).getRawStreamData();
    EXPECT_LT(raw->getSize() + 512, images[i].size());
  }
  EXPECT_LT(mean_abs_diff(render_page(in), render_page(out)), 4.0);
}

}  // namespace pelvaro::test
