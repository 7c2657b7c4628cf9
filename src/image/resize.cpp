// Separable Lanczos3 resampling in fixed point: weights are computed once per output row or
// column, each pass accumulates in 32-bit integers and rounds back to 8 bits.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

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
// ThreadSanitizer's runtime is not up yet when the choosers run, so its builds keep the baseline.
#if defined(__SANITIZE_THREAD__)
#define PELVARO_KERNEL
#else
#define PELVARO_KERNEL __attribute__((target_clones("avx2", "default")))
#endif

// Output rows [y0, y1); `src` holds source rows from `src_row` on. Blocks of 64 samples keep
// their sums in registers across all taps of the output row.
PELVARO_KERNEL void vertical(const uint8_t* src, int src_row, size_t row_bytes, uint8_t* dst, size_t y0, size_t y1,
                             const Taps& t) {
  constexpr size_t B = 64;
  for (size_t y = y0; y < y1; ++y) {
    const int32_t* c = &t.coeff[y * t.taps];
    const int n = t.count[y];
    const uint8_t* first = src + size_t(t.first[y] - src_row) * row_bytes;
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

// The column pass: `mid` (src_w x h, already at the new height) to width x h. `owner`, the
// buffer `mid` lives in (if it is ours to drop), is released as soon as it is no longer read.
Pixels columns(const uint8_t* mid, Pixels& owner, uint32_t src_w, uint32_t h, int c, uint32_t width) {
  // Columns are resampled as rows of the transposed image, where the pass vectorises too.
  Pixels across(size_t(src_w) * h * c);
  transpose(mid, src_w, h, c, across.data());
  owner = {};
  Pixels done(size_t(width) * h * c);
  vertical(across.data(), 0, size_t(h) * c, done.data(), 0, width, make_taps(int(src_w), int(width)));
  across = {};
  Pixels out(size_t(width) * h * c);
  transpose(done.data(), h, width, c, out.data());
  return out;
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
    vertical(cur, 0, src.row_bytes(), mid.data(), 0, height, make_taps(int(src.height), int(height)));
    cur = mid.data();
  }
  if (width == src.width) out.pixels = std::move(mid);
  else out.pixels = columns(cur, mid, src.width, height, c, width);
  return out;
}

struct RowResizer::State {
  uint32_t src_w = 0, src_h = 0, w = 0, h = 0;
  int c = 0;
  size_t row_bytes = 0;
  Taps taps;
  Pixels window;     // source rows [base, base + held)
  uint32_t capacity = 0, base = 0, held = 0;
  uint32_t done = 0;  // output rows made
  Pixels mid;        // src_w x h
};

RowResizer::RowResizer() = default;
RowResizer::~RowResizer() = default;

void RowResizer::start(uint32_t src_w, uint32_t src_h, int channels, uint32_t w, uint32_t h) {
  s_ = std::make_unique<State>();
  State& s = *s_;
  s.src_w = src_w;
  s.src_h = src_h;
  s.w = w;
  s.h = h;
  s.c = channels;
  s.row_bytes = size_t(src_w) * channels;
  if (h == src_h) {
    s.mid.resize(s.row_bytes * src_h);  // no row pass: the rows go straight to the column pass
    return;
  }
  s.taps = make_taps(int(src_h), int(h));
  // Room for every tap of a row and a batch beyond, so the window moves now and then only.
  s.capacity = std::min<uint32_t>(src_h, uint32_t(s.taps.taps) * 2 + 64);
  s.window.resize(s.row_bytes * s.capacity);
  s.mid.resize(s.row_bytes * h);
}

uint8_t* RowResizer::rows(uint32_t& room) {
  State& s = *s_;
  if (s.h == s.src_h) {
    room = s.src_h - s.held;
    return s.mid.data() + size_t(s.held) * s.row_bytes;
  }
  if (s.held == s.capacity) {
    // Keep the rows from the first one the next output row needs.
    const uint32_t keep_from = s.done < s.h ? uint32_t(s.taps.first[s.done]) : s.base + s.held;
    const uint32_t drop = keep_from - s.base;
    std::memmove(s.window.data(), s.window.data() + size_t(drop) * s.row_bytes, size_t(s.held - drop) * s.row_bytes);
    s.base = keep_from;
    s.held -= drop;
  }
  room = std::min(s.capacity - s.held, s.src_h - (s.base + s.held));
  return s.window.data() + size_t(s.held) * s.row_bytes;
}

void RowResizer::written(uint32_t n) {
  State& s = *s_;
  s.held += n;
  if (s.h == s.src_h) return;
  const uint32_t end = s.base + s.held;
  uint32_t y = s.done;
  while (y < s.h && uint32_t(s.taps.first[y] + s.taps.count[y]) <= end) ++y;
  vertical(s.window.data(), int(s.base), s.row_bytes, s.mid.data(), s.done, y, s.taps);
  s.done = y;
}

Image RowResizer::finish() {
  State& s = *s_;
  Image out;
  out.width = s.w;
  out.height = s.h;
  out.channels = s.c;
  s.window = {};
  if (s.w == s.src_w) out.pixels = std::move(s.mid);
  else out.pixels = columns(s.mid.data(), s.mid, s.src_w, s.h, s.c, s.w);
  s_.reset();
  return out;
}

}  // namespace pelvaro::image
