#pragma once
// Watermark and page numbers stamped onto every page.
#include <expected>
#include <optional>
#include <string>

namespace pelvaro::pdf {

struct StampOptions {
  std::optional<std::string> watermark_text;
  float opacity = 0.25f;
  int32_t rotation = 45;
  float size = 32.0f;
  bool page_numbers = true;
  std::optional<std::string> page_number_format;  // none: "Trang {n} / {total}"
};

// Answers the output path, or "Lỗi tải PDF: ..." / "Lỗi lưu file: ...".
std::expected<std::string, std::string> watermark_pdf(const std::string& input, const StampOptions& options,
                                                      const std::string& output);

// Pieces of the stamp's text.
std::string fixed(float v, int decimals);  // exactly `decimals` digits, ties to even, -0 kept
std::string page_number_text(const std::string& format, uint32_t n, uint32_t total);

}  // namespace pelvaro::pdf
