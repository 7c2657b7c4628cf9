#include "pdf/compress/deflate.h"

#include <cstdint>

namespace pelvaro::pdf {

// The largest hash memory zlib offers: the same format and level, slightly smaller output.
Deflater::Deflater(int level) { ok_ = deflateInit2(&z_, level, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) == Z_OK; }

Deflater::~Deflater() {
  if (ok_) deflateEnd(&z_);
}

std::optional<std::string> Deflater::compress(std::string_view data) {
  // One call handles at most 4 GiB in and out; a larger stream stays as it is.
  if (!ok_ || data.size() > UINT32_MAX / 2 || deflateReset(&z_) != Z_OK) return std::nullopt;
  std::string out(deflateBound(&z_, uLong(data.size())), '\0');
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z_.avail_in = uInt(data.size());
  z_.next_out = reinterpret_cast<Bytef*>(out.data());
  z_.avail_out = uInt(out.size());
  if (deflate(&z_, Z_FINISH) != Z_STREAM_END) return std::nullopt;
  out.resize(z_.total_out);
  return out;
}

std::optional<std::string> zlib_compress(std::string_view data, int level) { return Deflater(level).compress(data); }

}  // namespace pelvaro::pdf
