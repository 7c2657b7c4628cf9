// Decode a JPEG, fit it within a square with the Lanczos3 resampler, encode it at a quality:
// the image path of compression, as one process to time against other tools.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/image.h"
#include "platform/fs.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: resize_encode IN.jpg OUT.jpg MAX_SIDE QUALITY\n");
    return 2;
  }
  auto data = pelvaro::platform::read_file(argv[1]);
  if (!data) return std::fprintf(stderr, "%s\n", data.error().c_str()), 1;
  auto img = pelvaro::image::decode_jpeg(*data);
  if (!img) return std::fprintf(stderr, "%s\n", img.error().c_str()), 1;
  double m = std::atof(argv[3]);
  double ratio = std::min(m / img->width, m / img->height);
  uint32_t w = uint32_t(std::max(1.0, std::round(img->width * ratio)));
  uint32_t h = uint32_t(std::max(1.0, std::round(img->height * ratio)));
  auto small = pelvaro::image::resize_lanczos3(*img, w, h);
  auto out = pelvaro::image::encode_jpeg(small, std::atoi(argv[4]), data->size() / 2);
  if (!out) return std::fprintf(stderr, "%s\n", out.error().c_str()), 1;
  return pelvaro::platform::write_file_atomic(argv[2], *out) ? 0 : 1;
}
