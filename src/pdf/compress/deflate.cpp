#include "pdf/compress/deflate.h"

#include <zlib.h>

namespace pelvaro::pdf {

std::optional<std::string> zlib_compress(std::string_view data, int level) {
  uLongf bound = compressBound(uLong(data.size()));
  std::string out(bound, '\0');
  int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &bound, reinterpret_cast<const Bytef*>(data.data()),
                     uLong(data.size()), level);
  if (rc != Z_OK) return std::nullopt;
  out.resize(bound);
  return out;
}

}  // namespace pelvaro::pdf
