// The window icon: size metric fallback, transparency from the mask, channel order, embedded PNG.
#include <gtest/gtest.h>

#include "shell/app_context.h"
#include "shell/icon.h"

using namespace pelvaro::shell;

TEST(WindowIcon, MetricBelowOneBecomes32) {
  const std::pair<int, int> cases[] = {{0, 32}, {-5, 32}, {1, 1}, {32, 32}, {48, 48}};
  for (auto [in, want] : cases) EXPECT_EQ(icon_dimension(in), want) << in;
}

TEST(WindowIcon, OwnAlphaIsKeptAndTheMaskNotRead) {
  // Two pixels, BGRA; one alpha byte is non-zero.
  std::vector<uint8_t> bgra = {1, 2, 3, 0, 10, 20, 30, 128};
  bool mask_read = false;
  auto rgba = icon_rgba(bgra, [&]() -> std::optional<std::vector<uint8_t>> {
    mask_read = true;
    return std::vector<uint8_t>(8, 0);
  });
  ASSERT_TRUE(rgba);
  EXPECT_FALSE(mask_read);
  EXPECT_EQ(*rgba, (std::vector<uint8_t>{3, 2, 1, 0, 30, 20, 10, 128}));
}

TEST(WindowIcon, ZeroAlphaTakesTransparencyFromTheMask) {
  std::vector<uint8_t> bgra = {1, 2, 3, 0, 10, 20, 30, 0, 7, 8, 9, 0};
  // Black mask pixel -> opaque; any other -> transparent. The mask covers only two pixels.
  std::vector<uint8_t> mask = {0, 0, 0, 0, 255, 255, 255, 0};
  auto rgba = icon_rgba(bgra, [&] { return std::optional(mask); });
  ASSERT_TRUE(rgba);
  EXPECT_EQ(*rgba, (std::vector<uint8_t>{3, 2, 1, 255, 30, 20, 10, 0, 9, 8, 7, 0}));
}

TEST(WindowIcon, UnreadableMaskFailsTheIcon) {
  std::vector<uint8_t> bgra = {1, 2, 3, 0};
  EXPECT_FALSE(icon_rgba(bgra, [] { return std::optional<std::vector<uint8_t>>(); }));
}

TEST(WindowIcon, EmbeddedPngDecodesIntoTheContext) {
  auto icon = decode_icon_png(window_icon_png());
  ASSERT_TRUE(icon);
  EXPECT_GT(icon->width, 0u);
  EXPECT_EQ(icon->rgba.size(), size_t{icon->width} * icon->height * 4);
  EXPECT_FALSE(decode_icon_png("not a png"));
  EXPECT_FALSE(decode_icon_png(window_icon_png().substr(0, 40)));
}
