#pragma once
// A new PDF with one page per image file, each image scaled into the page's drawing box.
#include <expected>
#include <string>
#include <vector>

namespace pelvaro::pdf {

inline constexpr float kPointsPerMm = 2.83465f;
inline constexpr float kMinBox = 10.0f;

// Page size and placement of a w × h pixel image, all in 32-bit arithmetic.
struct Placement {
  float page_width, page_height;
  float drawn_width, drawn_height;
  float x, y;  // lower-left corner of the image
};
Placement place_image(uint32_t w, uint32_t h, const std::string& page_size, const std::string& orientation,
                      float margin_mm, bool center);

// The page's content stream.
std::string placement_content(const Placement& p);

// Shortest text that reads back as the same 32-bit value, without exponent.
std::string real_text(float v);

std::expected<std::string, std::string> images_to_pdf(const std::vector<std::string>& images,
                                                      const std::string& page_size, const std::string& orientation,
                                                      float margin_mm, bool center_image,
                                                      const std::string& output_path);

}  // namespace pelvaro::pdf
