#pragma once
// Making a PDF smaller: large JPEG images re-encoded (and shrunk), unreachable objects dropped,
// unfiltered streams deflated, metadata optionally removed.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "common/json.h"

namespace pelvaro::pdf {

struct CompressResult {
  std::string output_path;
  uint64_t original_size = 0;
  uint64_t compressed_size = 0;
  uint64_t saved_bytes = 0;
  double saved_percentage = 0.0;
};

struct CompressLevel {
  uint32_t max_side;
  int quality;
  bool always_strip_metadata;
};

// "high" and "low" exactly; any other text is the medium level.
CompressLevel compress_level(std::string_view level);

// Image streams whose encoded content is at most this long are left alone.
inline constexpr size_t kImageFloor = 15360;
// A re-encoded image must be this much shorter to replace the old one.
inline constexpr size_t kImageMargin = 512;
// A deflated stream must be this much shorter to replace its plain content.
inline constexpr size_t kDeflateMargin = 19;

// The size an image takes to fit within max_side × max_side, keeping its aspect ratio; the
// longer side becomes exactly max_side and neither side drops below 1.
struct Size {
  uint32_t width, height;
  bool operator==(const Size&) const = default;
};
Size fit_within(uint32_t width, uint32_t height, uint32_t max_side);

CompressResult make_compress_result(std::string output_path, uint64_t original, uint64_t compressed);
ordered_json to_json(const CompressResult& r);

std::expected<CompressResult, std::string> compress_pdf(const std::string& file, const std::string& level,
                                                        bool strip_metadata, const std::string& output_path);

}  // namespace pelvaro::pdf
