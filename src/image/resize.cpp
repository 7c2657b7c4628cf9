// Separable Lanczos3 resampling in fixed point: weights are computed once per output row or
// column, each pass accumulates in 32-bit integers and rounds back to 8 bits.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/image.h"

namespace pelvaro::image {

namespace {

constexpr int kBits = 22;  // 255 * sum|w| * 2^22 stays well inside int32
constexpr double kSupport = 3.0;

double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= M_PI;
  return std::sin(x) / x;
}
double lanczos3(double x) { return (x > -kSupport && x < kSupport) ? sinc(x) * sinc(x / kSupport) : 0.0; }

struct Taps {
  int taps = 0;                 // coefficients per output sample
  std::vector<int> first;       // first input index per output sample
  std::vector<int> count;       // used coefficients per output sample
  std::vector<int32_t> coeff;   // taps per output sample
};

Taps make_taps(int in, int out) {
  Taps t;
  const double scale = double(in) / double(out);
  const double fscale = std::max(scale, 1.0);  // widen the kernel when shrinking
  const double support = kSupport * fscale;
  t.taps = int(std::ceil(support)) * 2 + 1;
  t.first.resize(out);
  t.count.resize(out);
  t.coeff.assign(size_t(out) * t.taps, 0);
  std::vector<double> w(t.taps);
  for (int i = 0; i < out; ++i) {
    const double center = (i + 0.5) * scale;
    int lo = std::max(0, int(center - support + 0.5));
    int hi = std::min(in, int(center + support + 0.5));
    int n = std::min(hi - lo, t.taps);
    double sum = 0;
    for (int j = 0; j < n; ++j) {
      w[j] = lanczos3((lo + j - center + 0.5) / fscale);
      sum += w[j];
    }
    int32_t* c = &t.coeff[size_t(i) * t.taps];
    for (int j = 0; j < n; ++j) {
      double v = sum != 0.0 ? w[j] / sum : 0.0;
      c[j] = int32_t(std::lround(v * (1 << kBits)));
    }
    t.first[i] = lo;
    t.count[i] = n;
  }
  return t;
}

inline uint8_t clip8(int32_t acc) {
  acc >>= kBits;
  return uint8_t(acc < 0 ? 0 : acc > 255 ? 255 : acc);
}

// The hot loops are built for AVX2 as well as the baseline, chosen when the program starts.
#define PELVARO_KERNEL __attribute__((target_clones("avx2", "default")))

// Blocks of 64 samples keep their sums in registers across all taps of the output row.
PELVARO_KERNEL void vertical(const uint8_t* src, size_t row_bytes, uint8_t* dst, size_t out_rows, const Taps& t) {
  constexpr size_t B = 64;
  for (size_t y = 0; y < out_rows; ++y) {
    const int32_t* c = &t.coeff[y * t.taps];
    const int n = t.count[y];
    const uint8_t* first = src + size_t(t.first[y]) * row_bytes;
    uint8_t* d = dst + y * row_bytes;
    size_t x0 = 0;
    for (; x0 + B <= row_bytes; x0 += B) {
      int32_t acc[B];
      for (size_t k = 0; k < B; ++k) acc[k] = 1 << (kBits - 1);
      for (int j = 0; j < n; ++j) {
        const uint8_t* r = first + size_t(j) * row_bytes + x0;
        const int32_t w = c[j];
        for (size_t k = 0; k < B; ++k) acc[k] += int32_t(r[k]) * w;
      }
      for (size_t k = 0; k < B; ++k) d[x0 + k] = clip8(acc[k]);
    }
    for (; x0 < row_bytes; ++x0) {
      int32_t acc = 1 << (kBits - 1);
      for (int j = 0; j < n; ++j) acc += int32_t(first[size_t(j) * row_bytes + x0]) * c[j];
      d[x0] = clip8(acc);
    }
  }
}

// Swaps rows and columns of a w x h image of C-byte pixels, in tiles that stay in cache.
template <int c>
void transpose_tiles(const uint8_t* src, uint32_t w, uint32_t h, uint8_t* dst) {
  constexpr uint32_t T = 32;
  for (uint32_t y0 = 0; y0 < h; y0 += T) {
    for (uint32_t x0 = 0; x0 < w; x0 += T) {
      const uint32_t y1 = std::min(h, y0 + T), x1 = std::min(w, x0 + T);
      for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* s = src + (size_t(y) * w + x0) * c;
        for (uint32_t x = x0; x < x1; ++x, s += c) {
          uint8_t* d = dst + (size_t(x) * h + y) * c;
          for (int k = 0; k < c; ++k) d[k] = s[k];
        }
      }
    }
  }
}

void transpose(const uint8_t* src, uint32_t w, uint32_t h, int c, uint8_t* dst) {
  if (c == 1) transpose_tiles<1>(src, w, h, dst);
  else transpose_tiles<3>(src, w, h, dst);
}

}  // namespace

Image resize_lanczos3(const Image& src, uint32_t width, uint32_t height) {
  Image out;
  out.width = width;
  out.height = height;
  out.channels = src.channels;
  if (width == 0 || height == 0 || src.width == 0 || src.height == 0) return out;
  const int c = src.channels;
  if (width == src.width && height == src.height) {
    out.pixels = src.pixels;
    return out;
  }
  // Rows first to the new height (the pass that vectorises), then columns.
  const uint8_t* cur = src.pixels.data();
  Pixels mid;
  if (height != src.height) {
    mid.resize(src.row_bytes() * height);
    vertical(cur, src.row_bytes(), mid.data(), height, make_taps(int(src.height), int(height)));
    cur = mid.data();
  }
  if (width != src.width) {
    // Columns are resampled as rows of the transposed image, where the pass vectorises too.
    Pixels across(size_t(src.width) * height * c);
    transpose(cur, src.width, height, c, across.data());
    mid = {};
    Pixels done(size_t(width) * height * c);
    vertical(across.data(), size_t(height) * c, done.data(), width, make_taps(int(src.width), int(width)));
    across = {};
    out.pixels.resize(size_t(width) * height * c);
    transpose(done.data(), height, width, c, out.pixels.data());
  } else {
    out.pixels = std::move(mid);
  }
  return out;
}

}  // namespace pelvaro::image
