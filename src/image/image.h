#pragma once
// Raster images: decoding PNG, JPEG and BMP, 8-bit RGB, Lanczos3 resizing, baseline JPEG encoding.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelvaro::image {

// Decoded pixel data above this is refused before anything is allocated.
inline constexpr uint64_t kMaxDecodedBytes = 512ull * 1024 * 1024;

// Memory for pixel data: large blocks ask for huge pages (a 12-megapixel photo is thousands of
// page faults otherwise, and they dominate decoding time), and elements are not zero-filled on
// resize since every producer writes all of them.
void* allocate_pixels(size_t bytes);
void free_pixels(void* p) noexcept;

// While one of these lives, large pixel blocks are kept for reuse by the next image instead of
// going back to the system (fresh memory must be cleared by the kernel page by page); all are
// released when the last one goes.
class PixelReuse {
 public:
  PixelReuse();
  ~PixelReuse();
  PixelReuse(const PixelReuse&) = delete;
  PixelReuse& operator=(const PixelReuse&) = delete;
};

template <class T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(allocate_pixels(n * sizeof(T))); }
  void deallocate(T* p, size_t) noexcept { free_pixels(p); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  template <class U>
  bool operator==(const PixelAllocator<U>&) const noexcept {
    return true;
  }
};
using Pixels = std::vector<uint8_t, PixelAllocator<uint8_t>>;

// 8-bit samples, interleaved, rows from the top. `channels` is 1 (gray) or 3 (RGB).
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  int channels = 3;
  Pixels pixels;

  size_t row_bytes() const { return size_t(width) * size_t(channels); }
};

enum class Format { Png, Jpeg, Bmp };

// The format named by a file name's extension (compared without regard to ASCII case), or the
// codec's description of why there is none.
std::expected<Format, std::string> format_from_path(std::string_view path);

// EXIF orientation (1..8) of a JPEG; 1 when absent or unreadable.
int jpeg_exif_orientation(std::string_view jpeg);

struct DecodeOptions {
  // Apply a JPEG's EXIF orientation so the image comes out upright.
  bool apply_orientation = false;
  // Read and check the whole image but keep no pixels (only the size is filled in).
  bool check_only = false;
};

// Decodes a file (format from its extension) straight to 8-bit RGB: gray copied into the three
// channels, alpha dropped without blending, 16-bit samples reduced.
std::expected<Image, std::string> decode_file_rgb(const std::string& path, const DecodeOptions& opt = {});
std::expected<Image, std::string> decode_rgb(std::string_view data, Format f, const DecodeOptions& opt = {});

// JPEG data held in memory: gray stays one channel, colour becomes RGB. A `ColorTransform 0`
// declared by the container says three-component data is RGB rather than YCbCr.
struct JpegDecodeOptions {
  bool no_color_transform = false;
  // The size to resize to, from the decoded size; the rows are resized as they are decoded, so the
  // whole image is never held. Empty, or answering the decoded size: no resizing.
  std::function<std::pair<uint32_t, uint32_t>(uint32_t, uint32_t)> fit;
};
std::expected<Image, std::string> decode_jpeg(std::string_view data, const JpegDecodeOptions& opt = {});

// Width, height and component count read from a JPEG's header, without decoding.
struct JpegHeader {
  uint32_t width = 0, height = 0;
  int components = 0;
};
std::expected<JpegHeader, std::string> read_jpeg_header(std::string_view data);

// Gray stays gray; anything else is already RGB here. Converts gray to RGB.
Image to_rgb(Image img);

// Rotates/flips an image by an EXIF orientation value (1..8).
Image apply_orientation(Image img, int orientation);

// Separable Lanczos3 (windowed sinc, support 3) resampling to the given size.
Image resize_lanczos3(const Image& src, uint32_t width, uint32_t height);

// The same resampling fed with source rows (from the top) as they are decoded, holding only the
// rows the filter needs at a time: the result equals resize_lanczos3 of the whole image.
class RowResizer {
 public:
  RowResizer();
  ~RowResizer();
  void start(uint32_t src_width, uint32_t src_height, int channels, uint32_t width, uint32_t height);
  // Where the next source rows go: up to `room` of them, contiguous.
  uint8_t* rows(uint32_t& room);
  // `n` rows were written there.
  void written(uint32_t n);
  // After every source row: the resized image.
  Image finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Baseline JPEG with JFIF 1.02, the example tables scaled by `quality`, standard Huffman tables,
// 1x1 sampling for every component. `reserve` sizes the output buffer up front.
std::expected<std::string, std::string> encode_jpeg(const Image& img, int quality, size_t reserve = 0);

}  // namespace pelvaro::image
