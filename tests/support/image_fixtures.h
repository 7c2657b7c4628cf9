#pragma once
// Images, image files and small PDFs built in code for the image, compression and images-to-PDF
// suites.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "image/image.h"

namespace pelvaro::test {

// A smooth, photo-like picture (gradients and soft waves), deterministic.
image::Image photo(uint32_t w, uint32_t h, int channels = 3);
// The same with deterministic noise of +-amplitude added (JPEG data that does not shrink much).
image::Image noisy(uint32_t w, uint32_t h, int channels, int amplitude);
// Every pixel the same.
image::Image solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b);

// Peak signal-to-noise ratio in dB between two images of one size.
double psnr(const image::Image& a, const image::Image& b);
// Mean absolute difference per sample.
double mean_abs_diff(const image::Image& a, const image::Image& b);

// A JPEG of `img` (our encoder); with `exif_orientation` an EXIF APP1 segment holding that tag.
std::string jpeg_file(const image::Image& img, int quality = 90, int exif_orientation = 0);
// Pads a JPEG with bytes after its end marker (decoders ignore them) up to `size` bytes.
std::string padded(std::string jpeg, size_t size);
// Inserts an EXIF APP1 segment with the orientation tag right after SOI.
std::string with_exif_orientation(const std::string& jpeg, int orientation, bool little_endian = true);
// A three-component JPEG stored as RGB (no colour transform), with neither JFIF nor Adobe marker,
// so only the container can tell a reader it is not YCbCr.
std::string rgb_jpeg_without_markers(const image::Image& img, int quality);
// The first (DC) entry of a JPEG's luminance quantisation table, or -1.
int jpeg_dc_luma_quant(const std::string& jpeg);
// A solid four-component JPEG with an Adobe marker, samples stored inverted as Adobe does.
std::string cmyk_jpeg(uint32_t w, uint32_t h, uint8_t c, uint8_t m, uint8_t y, uint8_t k);
// Rewrites the frame header's size fields (the data stays as it was).
std::string with_declared_size(std::string jpeg, uint16_t w, uint16_t h);

// PNG: colour type 0, 2, 3, 4 or 6; bit depth 8 or 16; `samples` are the raw interleaved
// samples (16-bit big-endian pairs), `palette` RGB triples for type 3, `trns` its alpha.
std::string png_file(uint32_t w, uint32_t h, int color_type, int bit_depth, const std::vector<uint8_t>& samples,
                     const std::vector<uint8_t>& palette = {}, const std::vector<uint8_t>& trns = {});
inline std::string png_of(uint32_t w, uint32_t h, int color_type, int bit_depth, const image::Pixels& samples) {
  return png_file(w, h, color_type, bit_depth, std::vector<uint8_t>(samples.begin(), samples.end()));
}
// A PNG whose header declares w × h but which holds only a little data.
std::string png_header_only(uint32_t w, uint32_t h, int color_type, int bit_depth);
// 24-bit bottom-up BMP.
std::string bmp_file(const image::Image& rgb);
std::string bmp_header_only(int32_t w, int32_t h);

// A one-page PDF whose page draws the given image XObjects. Each entry is extra dictionary text
// (e.g. "/Filter /DCTDecode /ColorSpace /DeviceRGB") plus the raw stream content.
struct ImageObject {
  std::string dict;  // PDF dictionary entries without << >>
  std::string data;
};
struct PdfSpec {
  std::vector<ImageObject> images;
  std::vector<std::string> plain_streams;  // unfiltered streams reachable from the page
  std::string info;                        // Info dictionary entries; empty for none
  bool metadata = false;                   // an XMP stream referenced from the catalog
  bool orphan = false;                     // an object nothing refers to
};
void write_pdf(const std::string& path, const PdfSpec& spec);

// Runs `fn` in a child process; returns the child's peak resident memory in KiB and sets
// `exit_code` (fn's return value).
long child_peak_kib(const std::function<int()>& fn, int* exit_code = nullptr);

// Renders page 1 of a PDF at a small resolution to RGB (poppler's pdftoppm).
image::Image render_page(const std::string& pdf, int dpi = 36);

}  // namespace pelvaro::test
