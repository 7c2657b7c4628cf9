// Images to PDF: page sizes and placement, the built document, failures, memory.
#include <gtest/gtest.h>

#include <filesystem>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "image/image.h"
#include "pdf/images_to_pdf.h"
#include "support/image_fixtures.h"
#include "support/test_support.h"

namespace pelvaro::test {
namespace {

using image::Image;

// Each case runs place_image and checks the MediaBox size, plus the content stream when a cm line
// is given. A 10 mm margin is 28.35 pt, and a wide image on an auto A4 gets the landscape 841.89 x
// 595.28 page.
TEST(ImagePlacement, PageSizesAndContentLines) {
  struct Case {
    uint32_t w, h;
    const char *size, *orientation;
    float margin;
    bool center;
    const char* page;  // "W H" as written in the MediaBox
    const char* line;  // the cm line, or "" to check the page only
  };
  // Take the first case. The usable width 841.89 - 56.69 = 785.20 sets the scale to 0.7852, so the
  // height is 392.60. Centred, y = 28.35 + (538.59 - 392.60) / 2 = 101.34; uncentred, the image
  // sits at the top, at y = 595.28 - 28.35 - 392.60 = 174.34.
  const Case cases[] = {
      {1000, 500, "A4", "auto", 10, true, "841.89 595.28", "785.20 0 0 392.60 28.35 101.34 cm"},
      {1000, 500, "A4", "auto", 10, false, "841.89 595.28", "785.20 0 0 392.60 28.35 174.34 cm"},
      {100, 100, "A4", "portrait", 0, true, "595.28 841.89", "595.28 0 0 595.28 0.00 123.30 cm"},
      {100, 100, "A4", "auto", 0, true, "595.28 841.89", ""},
      {500, 1000, "A4", "auto", 0, true, "595.28 841.89", ""},
      {800, 600, "Fit", "auto", 0, true, "800 600", "800.00 0 0 600.00 0.00 0.00 cm"},
      {800, 600, "Fit", "auto", 10, true, "800 600", "724.41 0 0 543.31 37.80 28.35 cm"},
      {800, 600, "Fit", "landscape", 10, true, "800 600", "724.41 0 0 543.31 37.80 28.35 cm"},
      {800, 600, "Fit", "portrait", 10, false, "800 600", "724.41 0 0 543.31 28.35 28.35 cm"},
      {100, 50, "A4", "portrait", 400, true, "595.28 841.89", "10.00 0 0 5.00 1133.86 1136.36 cm"},
      {1000, 500, "a4", "auto", 10, true, "841.89 595.28", ""},
      {1000, 500, "A5", "auto", 10, true, "841.89 595.28", ""},
      {1000, 500, "", "auto", 10, true, "841.89 595.28", ""},
      {1000, 500, "A4", "sideways", 10, true, "595.28 841.89", ""},
      {10, 10, "A3", "landscape", 0, true, "1190.55 841.89", ""},
      {10, 10, "Letter", "portrait", 0, true, "612 792", ""},
      {10, 10, "Letter", "landscape", 0, false, "792 612", "612.00 0 0 612.00 0.00 0.00 cm"},
  };
  // Fit pages take the pixel size in points and ignore orientation. With a 10 mm margin, the
  // usable height 543.31 sets the scale, giving width 724.41 centred at x = 28.35 + (743.31 -
  // 724.41) / 2 = 37.80. A 400 mm margin is 1133.86 pt, wider than the page, and still gives a 10
  // x 5 placement.
  for (const auto& c : cases) {
    auto p = pdf::place_image(c.w, c.h, c.size, c.orientation, c.margin, c.center);
    std::string where = std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.size + " " + c.orientation;
    // real_text drops the decimals of whole sizes, as in Letter's 612 792, while the cm line
    // always has two. The a4, A5 and empty sizes fall back to A4, and the unknown orientation
    // gives the portrait page.
    EXPECT_EQ(pdf::real_text(p.page_width) + " " + pdf::real_text(p.page_height), c.page) << where;
    // An empty cm line means only the page size is checked.
    if (*c.line) {
      EXPECT_EQ(pdf::placement_content(p), std::string("q\n") + c.line + "\n/Im0 Do\nQ\n") << where;
    }
  }
}

// The QPDF lives in a unique_ptr so it keeps one address when a Built is moved; the page handles
// belong to that document.
struct Built {
  std::unique_ptr<QPDF> doc;
  std::vector<QPDFObjectHandle> pages;
  // Each page's image is looked up as /Im0 in that page's own resources.
  QPDFObjectHandle image(size_t i) { return pages.at(i).getKey("/Resources").getKey("/XObject").getKey("/Im0"); }
  std::string samples(size_t i) {
    // Raw, undecoded stream bytes; they compare as samples because the images carry no /Filter.
    auto b = image(i).getRawStreamData();
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
  }
  std::string content(size_t i) {
    auto b = pages.at(i).getKey("/Contents").getRawStreamData();
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
  }
};

Built open_built(const std::string& path) {
  Built b;
  b.doc = std::make_unique<QPDF>();
  b.doc->processFile(path.c_str());
  b.pages = b.doc->getAllPages();
  return b;
}

std::string pixels_of(const Image& img) { return std::string(img.pixels.begin(), img.pixels.end()); }

// Three sources in different formats become three pages in the given order. Each image must be
// stored as uncompressed 8-bit DeviceRGB with its source's samples. Each page's content and
// MediaBox must match place_image for A4, auto, 10 mm and centred.
TEST(ImagesToPdf, OnePagePerImageInOrder) {
  TempDir dir;
  Image a = photo(30, 20), b = photo(10, 40), c = noisy(16, 16, 3, 30);
  // PNG colour type 2 at 8 bits is plain RGB, so the page samples must equal a.pixels exactly.
  write_file(dir.file("a.png"), png_of(30, 20, 2, 8, a.pixels));
  write_file(dir.file("b.bmp"), bmp_file(b));
  write_file(dir.file("c.JPG"), jpeg_file(c, 90));
  // The output folder does not exist yet; the call must create it and return the path it wrote.
  std::string out = dir.file("new/folder/out.pdf");
  auto r = pdf::images_to_pdf({dir.file("a.png"), dir.file("b.bmp"), dir.file("c.JPG")}, "A4", "auto", 10, true, out);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, out);
  EXPECT_EQ(read_file(out).substr(0, 8), "%PDF-1.5");
  Built d = open_built(out);
  ASSERT_EQ(d.pages.size(), 3u);
  EXPECT_EQ(d.doc->getRoot().getKey("/Pages").getKey("/Count").getIntValue(), 3);

  // JPEG is lossy, so the third page is compared with the decoded file rather than with c.
  const Image decoded_c = *image::decode_rgb(read_file(dir.file("c.JPG")), image::Format::Jpeg);
  const Image* srcs[] = {&a, &b, &decoded_c};
  for (size_t i = 0; i < 3; ++i) {
    QPDFObjectHandle img = d.image(i);
    QPDFObjectHandle dict = img.getDict();
    EXPECT_TRUE(dict.getKey("/Type").isNameAndEquals("/XObject"));
    EXPECT_TRUE(dict.getKey("/Subtype").isNameAndEquals("/Image"));
    EXPECT_EQ(dict.getKey("/Width").getIntValue(), srcs[i]->width);
    EXPECT_EQ(dict.getKey("/Height").getIntValue(), srcs[i]->height);
    EXPECT_TRUE(dict.getKey("/ColorSpace").isNameAndEquals("/DeviceRGB"));
    EXPECT_EQ(dict.getKey("/BitsPerComponent").getIntValue(), 8);
    EXPECT_FALSE(dict.hasKey("/Filter")) << "samples are stored uncompressed";
    EXPECT_TRUE(d.samples(i) == pixels_of(*srcs[i])) << "page " << i;

    auto p = pdf::place_image(srcs[i]->width, srcs[i]->height, "A4", "auto", 10, true);
    EXPECT_EQ(d.content(i), pdf::placement_content(p));
    QPDFObjectHandle box = d.pages[i].getKey("/MediaBox");
    EXPECT_EQ(box.unparse(), "[ 0 0 " + pdf::real_text(p.page_width) + " " + pdf::real_text(p.page_height) + " ]");
  }
}

TEST(ImagesToPdf, TransparentPixelsKeepTheirStoredColour) {
  TempDir dir;
  // Colour type 6 is 8-bit RGBA, and the first pixel is fully transparent. The page must still
  // hold 10,20,30 and 200,100,50, so alpha is dropped, not blended with any background.
  write_file(dir.file("t.png"), png_file(2, 1, 6, 8, {10, 20, 30, 0, 200, 100, 50, 255}));
  auto r = pdf::images_to_pdf({dir.file("t.png")}, "Fit", "auto", 0, true, dir.file("o.pdf"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(open_built(dir.file("o.pdf")).samples(0), std::string("\x0A\x14\x1E\xC8\x64\x32", 6));
}

TEST(ImagesToPdf, ExifOrientationShowsThePhotoUpright) {
  // Upright: 40 wide, 60 tall, red above blue. The camera stored it turned a quarter to the left
  // and tagged it 6.
  Image upright = solid(40, 60, 220, 0, 0);
  // Starts at the first byte of row 30, turning the lower half blue.
  for (size_t i = size_t(40) * 30 * 3; i < upright.pixels.size(); i += 3) {
    upright.pixels[i] = 0;
    upright.pixels[i + 2] = 220;
  }
  // Orientation 8 turns the upright picture into the 60-wide stored form. The file is then tagged
  // 6, and that tag must undo the turn.
  Image stored = image::apply_orientation(upright, 8);
  ASSERT_EQ(stored.width, 60u);
  TempDir dir;
  write_file(dir.file("p.jpg"), jpeg_file(stored, 95, 6));
  auto r = pdf::images_to_pdf({dir.file("p.jpg")}, "A4", "auto", 0, true, dir.file("o.pdf"));
  ASSERT_TRUE(r) << r.error();
  Built d = open_built(dir.file("o.pdf"));
  EXPECT_EQ(d.pages[0].getKey("/MediaBox").unparse(), "[ 0 0 595.28 841.89 ]") << "portrait page";
  EXPECT_EQ(d.image(0).getDict().getKey("/Width").getIntValue(), 40);
  EXPECT_EQ(d.image(0).getDict().getKey("/Height").getIntValue(), 60);
  std::string s = d.samples(0);
  Image shown{40, 60, 3, image::Pixels(s.begin(), s.end())};
  // The page samples, read back as a 40 x 60 image, must match the upright original within a mean
  // difference of 4 after JPEG loss.
  EXPECT_LT(mean_abs_diff(shown, upright), 4.0);
}

// Covers extension handling, unreadable and oversized images, a missing file, an empty list and an
// unwritable output. Each refusal must leave no new PDF behind.
TEST(ImagesToPdf, Failures) {
  TempDir dir;
  write_file(dir.file("ok.png"), png_file(1, 1, 0, 8, {9}));
  const std::string j = jpeg_file(photo(20, 20));
  write_file(dir.file("photo.JPG"), j);
  write_file(dir.file("photo.Jpeg"), j);
  write_file(dir.file("scan.webp"), j);
  write_file(dir.file("scan.gif"), j);
  write_file(dir.file("scan"), j);
  write_file(dir.file("png.jpg"), png_file(1, 1, 0, 8, {9}));
  write_file(dir.file("cut.jpg"), j.substr(0, j.size() / 2));
  write_file(dir.file("huge.png"), png_header_only(30000, 30000, 6, 8));
  const std::string out = dir.file("out.pdf");
  // Extensions are matched regardless of case, so .JPG and .Jpeg both decode.
  for (const char* ok : {"photo.JPG", "photo.Jpeg"})
    EXPECT_TRUE(pdf::images_to_pdf({dir.file(ok)}, "A4", "auto", 10, true, out)) << ok;
  std::filesystem::remove(out);

  // Each bad file follows a good image. JPEG bytes named .webp, .gif or with no extension fail,
  // and so do PNG bytes named .jpg, so the extension picks the format rather than the contents. A
  // half JPEG and a PNG declaring 30000 x 30000 RGBA (3.6 billion bytes) also fail. Each error is
  // path-prefixed with a reason after the prefix.
  for (const char* bad : {"scan.webp", "scan.gif", "scan", "png.jpg", "cut.jpg", "huge.png"}) {
    auto r = pdf::images_to_pdf({dir.file("ok.png"), dir.file(bad)}, "A4", "auto", 10, true, out);
    ASSERT_FALSE(r) << bad;
    std::string prefix = "Không thể đọc ảnh '" + dir.file(bad) + "': ";
    EXPECT_EQ(r.error().rfind(prefix, 0), 0u) << r.error();
    EXPECT_GT(r.error().size(), prefix.size()) << bad;
    EXPECT_FALSE(file_exists(out)) << bad;
  }
  // The cut JPEG's reason carries the decoder's own premature-end message.
  auto cut = pdf::images_to_pdf({dir.file("cut.jpg")}, "A4", "auto", 10, true, out);
  EXPECT_NE(cut.error().find("Premature end of JPEG file"), std::string::npos) << cut.error();

  // A missing second image: nothing written, an existing output left as it was.
  write_file(out, "old");
  // The error names gone.png, not scan.gif listed after it, and the old output keeps its content.
  auto missing = pdf::images_to_pdf({dir.file("ok.png"), dir.file("gone.png"), dir.file("scan.gif")}, "A4", "auto",
                                    10, true, out);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Ảnh không tồn tại: " + dir.file("gone.png"));
  EXPECT_EQ(read_file(out), "old");

  auto none = pdf::images_to_pdf({}, "A4", "auto", 10, true, out);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Không có ảnh nào được chọn");

  // blocker is a regular file, so no path under it can be created and saving fails.
  write_file(dir.file("blocker"), "x");
  auto blocked = pdf::images_to_pdf({dir.file("ok.png")}, "A4", "auto", 10, true, dir.file("blocker/o.pdf"));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().rfind("Lỗi lưu file PDF: ", 0), 0u) << blocked.error();
}

// Sixteen 2000 x 1500 JPEGs decode to 9,000,000 bytes each, 144,000,000 together (140625 KiB). The
// build's peak must stay under half of that, so the decoded images cannot all be held at once.
TEST(ImagesToPdf, HoldsOneDecodedImageAtATime) {
  TempDir dir;
  const uint32_t w = 2000, h = 1500;
  const std::string j = jpeg_file(noisy(w, h, 3, 10), 85);
  std::vector<std::string> paths;
  for (int i = 0; i < 16; ++i) {
    paths.push_back(dir.file("p" + std::to_string(i) + ".jpg"));
    write_file(paths.back(), j);
  }
  const long decoded_kib = long(w) * h * 3 * 16 / 1024;
  int code = -1;
  // code receives the child's result, which is 0 when images_to_pdf succeeded.
  long peak = child_peak_kib(
      [&] { return pdf::images_to_pdf(paths, "A4", "auto", 10, true, dir.file("o.pdf")) ? 0 : 1; }, &code);
  EXPECT_EQ(code, 0);
  EXPECT_LT(peak, decoded_kib / 2) << "peak " << peak << " KiB against " << decoded_kib << " KiB decoded";
  EXPECT_EQ(open_built(dir.file("o.pdf")).pages.size(), 16u);
}

// The command takes the same settings as JSON, and its body is the output path as a JSON string.
// An empty image list gives the same message as the direct call.
TEST(ImagesToPdfCommand, ThroughTheDispatcher) {
  TempDir dir;
  write_file(dir.file("a.bmp"), bmp_file(photo(8, 8)));
  Invoker inv;
  std::string out = dir.file("o.pdf");
  Answer a = inv.call("cmd_images_to_pdf", json{{"images", {dir.file("a.bmp")}}, {"pageSize", "Letter"},
                                                {"orientation", "landscape"}, {"marginMm", 12.5},
                                                {"centerImage", false}, {"outputPath", out}});
  ASSERT_TRUE(a.ok()) << a.body;
  EXPECT_EQ(json::parse(a.body), out);
  // 12.5 mm on a landscape Letter page without centring must give exactly the content that
  // place_image builds from the same numbers.
  auto p = pdf::place_image(8, 8, "Letter", "landscape", 12.5f, false);
  EXPECT_EQ(open_built(out).content(0), pdf::placement_content(p));
  Answer none = inv.call("cmd_images_to_pdf", json{{"images", json::array()}, {"pageSize", "A4"}, {"orientation", "auto"},
                                                   {"marginMm", 0}, {"centerImage", true}, {"outputPath", out}});
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(none.body, "Không có ảnh nào được chọn");
}

}  // namespace
}  // namespace pelvaro::test
