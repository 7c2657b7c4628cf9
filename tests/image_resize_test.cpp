// The Lanczos3 resampler.
#include <gtest/gtest.h>

#include <cmath>

#include "image/image.h"
#include "support/image_fixtures.h"

namespace pelvaro::test {
namespace {

using image::Image;

TEST(Lanczos3, FlatImagesStayFlatAtAnySize) {
  struct Case {
    uint32_t w, h, to_w, to_h;
  };
  const Case cases[] = {{400, 300, 160, 120}, {300, 10, 160, 5}, {50, 1, 12, 1}, {7, 5, 1, 1},
                        {10, 10, 33, 41},     {3, 3, 200, 2},    {1, 1, 5, 5},   {640, 480, 640, 200}};
  for (const auto& c : cases) {
    Image src = solid(c.w, c.h, 250, 3, 128);
    Image out = image::resize_lanczos3(src, c.to_w, c.to_h);
    ASSERT_EQ(out.width, c.to_w);
    ASSERT_EQ(out.height, c.to_h);
    ASSERT_EQ(out.pixels.size(), size_t(c.to_w) * c.to_h * 3);
    for (size_t i = 0; i < out.pixels.size(); i += 3) {
      ASSERT_EQ(out.pixels[i], 250) << c.w << "x" << c.h << " -> " << c.to_w << "x" << c.to_h;
      ASSERT_EQ(out.pixels[i + 1], 3);
      ASSERT_EQ(out.pixels[i + 2], 128);
    }
  }
}

TEST(Lanczos3, DownscaledPictureMatchesThePictureDrawnSmall) {
  // The fixture is a smooth function of the relative position, so drawing it at the small size
  // is what a good resampler must produce.
  for (int channels : {3, 1}) {
    Image big = photo(1200, 900, channels);
    Image small = image::resize_lanczos3(big, 400, 300);
    EXPECT_EQ(small.channels, channels);
    EXPECT_GT(psnr(small, photo(400, 300, channels)), 38.0) << channels;
  }
}

TEST(Lanczos3, SharpEdgeRingsOnlySlightlyAndStaysInRange) {
  // Left half black, right half white: the step stays where it was, clamped to 0..255.
  Image img;
  img.width = 64;
  img.height = 2;
  img.channels = 1;
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 64; ++x) img.pixels.push_back(x < 32 ? 0 : 255);
  Image out = image::resize_lanczos3(img, 16, 2);
  EXPECT_EQ(out.pixels[0], 0);
  EXPECT_EQ(out.pixels[15], 255);
  EXPECT_LT(out.pixels[6], 20);
  EXPECT_GT(out.pixels[9], 235);
}

}  // namespace
}  // namespace pelvaro::test
