// Resizing rows as they are decoded gives the very pixels of decoding whole and resizing after.
#include <gtest/gtest.h>

#include "image/image.h"
#include "support/image_fixtures.h"

namespace pelvaro::test {
namespace {

using image::Image;

// Each case decodes a noisy JPEG whole and resizes it with resize_lanczos3. It then decodes the
// file again with a fit callback and must get identical bytes, width, height and channel count.
TEST(StreamedResize, EqualsDecodingWholeThenResizing) {
  struct Case {
    uint32_t w, h, to_w, to_h;
    int channels;
  } cases[] = {
      {1200, 900, 400, 300, 3},  // both sides
      {900, 1500, 900, 333, 1},  // rows only, gray
      {1500, 200, 600, 200, 3},  // columns only
      {640, 2000, 2, 7, 3},      // a window that moves many times
      {300, 200, 300, 200, 3},   // no change
      {40, 30, 80, 90, 1},       // enlarged
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " -> " + std::to_string(c.to_w) + "x" +
                 std::to_string(c.to_h));
    const std::string jpeg = jpeg_file(noisy(c.w, c.h, c.channels, 30), 90);
    auto whole = image::decode_jpeg(jpeg);
    ASSERT_TRUE(whole) << whole.error();
    const Image expected = image::resize_lanczos3(*whole, c.to_w, c.to_h);
    image::JpegDecodeOptions opt;
    uint32_t asked_w = 0, asked_h = 0;
    // fit receives the decoded size and returns the wanted one. Recording its arguments checks
    // that it is asked with the source width and height.
    opt.fit = [&](uint32_t w, uint32_t h) {
      asked_w = w;
      asked_h = h;
      return std::pair{c.to_w, c.to_h};
    };
    auto streamed = image::decode_jpeg(jpeg, opt);
    ASSERT_TRUE(streamed) << streamed.error();
    EXPECT_EQ(asked_w, c.w);
    EXPECT_EQ(asked_h, c.h);
    EXPECT_EQ(streamed->width, c.to_w);
    EXPECT_EQ(streamed->height, c.to_h);
    EXPECT_EQ(streamed->channels, c.channels);
    EXPECT_TRUE(streamed->pixels == expected.pixels);
  }
}

// A file cut in half must still fail with the premature-end message when rows are resized as they
// arrive.
TEST(StreamedResize, DamageStillFails) {
  const std::string jpeg = jpeg_file(noisy(600, 400, 3, 20), 90);
  image::JpegDecodeOptions opt;
  opt.fit = [](uint32_t, uint32_t) { return std::pair{200u, 150u}; };
  auto cut = image::decode_jpeg(jpeg.substr(0, jpeg.size() / 2), opt);
  ASSERT_FALSE(cut);
  EXPECT_NE(cut.error().find("Premature end"), std::string::npos) << cut.error();
}

}  // namespace
}  // namespace pelvaro::test
