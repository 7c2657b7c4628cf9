#pragma once
// zlib-format (RFC 1950) compression.
#include <optional>
#include <string>
#include <string_view>

#include <zlib.h>

namespace pelvaro::pdf {

// One compressor reused for many streams: its state (hundreds of kilobytes at level 9) is set
// up once instead of once per stream.
class Deflater {
 public:
  explicit Deflater(int level);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  std::optional<std::string> compress(std::string_view data);

 private:
  z_stream z_{};
  bool ok_ = false;
};

std::optional<std::string> zlib_compress(std::string_view data, int level);

}  // namespace pelvaro::pdf
