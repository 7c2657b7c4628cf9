// Pages rendered for recognition: the PNG written quickly holds what poppler's own writer holds,
// pixel for pixel, with the same resolution for Tesseract to read.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "engine/pdf_render.h"
#include "image/image.h"
#include "support/pdf_fixtures.h"
#include "support/test_support.h"

using namespace pelvaro;

namespace {

// One page, `w` × `h` points, of the given content.
void make_page_pdf(const std::string& path, double w, double h, const std::string& content) {
  QPDF pdf;
  pdf.emptyPDF();
  auto page = QPDFObjectHandle::parse("<< /Type /Page /Resources << >> >>");
  page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, w, h)));
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
  QPDFWriter out(pdf, path.c_str());
  out.write();
}

// The PNG colour type (IHDR): 0 gray, 2 RGB.
int png_colour_type(const std::string& png) { return png.size() > 25 ? static_cast<unsigned char>(png[25]) : -1; }

// The bytes of the PNG file's pHYs chunk (resolution), empty when it has none.
std::string phys_chunk(const std::string& png) {
  auto at = png.find("pHYs");
  return at == std::string::npos ? "" : png.substr(at, 4 + 9);
}

// Gray pages are written as gray, anything with colour as RGB; either way the pixels are poppler's.
TEST(PageRender, FastPngHoldsPopplersPixelsAndResolution) {
  struct Case {
    const char* name;
    std::string content;
    int colour_type;
  } cases[] = {
      // colour bands (a swapped channel shows)
      {"colour", "1 0 0 rg 0 0 48 100 re f\n0 0.5 1 rg 48 0 48 50 re f\n0.2 0.8 0.1 rg 10 10 5 5 re f\n", 2},
      // black, gray and white, RGB gray included
      {"gray", "0.5 g 0 0 72 100 re f\n0 g 80 10 20 30 re f\n0.3 0.3 0.3 rg 100 50 30 30 re f\n", 0},
      // gray but for one small patch a shade off gray
      {"nearly gray", "0.5 g 0 0 72 100 re f\n0.5 0.5 0.52 rg 120 90 2 2 re f\n", 2},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const std::string pdf = dir.file("page.pdf");
    make_page_pdf(pdf, 144, 100, c.content);
    // 300 dpi, and a page lowered to stay within a pixel budget (a resolution that is not round).
    for (double max_pixels : {100e6, 50000.0}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(max_pixels));
      auto r = engine::PageRenderer::open(pdf, 300, max_pixels);
      ASSERT_TRUE(r) << r.error();
      auto ours = r->render(0, dir.path());
      ASSERT_TRUE(ours) << ours.error();

      std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdf));
      std::unique_ptr<poppler::page> page(doc->create_page(0));
      double d = engine::render_dpi(144, 100, 300, max_pixels);
      poppler::page_renderer pr;
      pr.set_render_hint(poppler::page_renderer::antialiasing, true);
      pr.set_render_hint(poppler::page_renderer::text_antialiasing, true);
      pr.set_image_format(poppler::image::format_rgb24);
      auto img = pr.render_page(page.get(), d, d);
      const std::string theirs = dir.file("poppler.png");
      ASSERT_TRUE(img.save(theirs, "png", static_cast<int>(std::lround(d))));

      auto a = image::decode_file_rgb(*ours), b = image::decode_file_rgb(theirs);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(a->width, b->width);
      EXPECT_EQ(a->height, b->height);
      EXPECT_TRUE(a->pixels == b->pixels);
      const std::string file = test::read_file(*ours);
      EXPECT_EQ(png_colour_type(file), c.colour_type);
      EXPECT_EQ(phys_chunk(file), phys_chunk(test::read_file(theirs)));
      EXPECT_FALSE(phys_chunk(file).empty());
    }
  }
}

TEST(PageRender, ThreadsWithADocumentEachRenderWhatOneThreadRenders) {
  test::TempDir dir;
  const std::string pdf = dir.file("text.pdf");
  test::make_pdf(pdf, {.pages = 12, .text = "Page {n} of a text document"});
  auto pixels = [&](const std::string& png) {
    auto img = image::decode_file_rgb(png);
    return img ? std::vector<uint8_t>(img->pixels.begin(), img->pixels.end()) : std::vector<uint8_t>{};
  };
  std::vector<std::vector<uint8_t>> serial(12), parallel(12);
  {
    std::filesystem::create_directory(dir.file("serial"));
    auto r = engine::PageRenderer::open(pdf, 300, 500000);
    ASSERT_TRUE(r);
    for (int i = 0; i < 12; ++i) serial[i] = pixels(r->render(i, dir.file("serial")).value_or(""));
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    std::string folder = dir.file("t" + std::to_string(t));
    std::filesystem::create_directory(folder);
    threads.emplace_back([&, t, folder] {
      auto r = engine::PageRenderer::open(pdf, 300, 500000);
      if (!r) return;
      for (int i = t; i < 12; i += 4) parallel[i] = pixels(r->render(i, folder).value_or(""));
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 12; ++i) {
    EXPECT_FALSE(serial[i].empty()) << i;
    EXPECT_TRUE(parallel[i] == serial[i]) << "page " << i + 1;
  }
}

}  // namespace
