/*
 * Makes deterministic test inputs for the image code. It paints synthetic pixel buffers (smooth
 * gradients, fixed-seed noise, flat colour), encodes them through the product's encoder or
 * directly through libjpeg, and writes PNG, BMP and single-page PDF bytes by hand so each header
 * field is under test control. Byte-level editors patch JPEGs: they insert an EXIF orientation,
 * read the luminance DC quantiser, or change the declared size. psnr and mean_abs_diff compare
 * decoded results, and the process helpers measure a forked child's peak memory or render a PDF
 * page back to RGB. Every Image is row-major with interleaved channels.
 */
#include "support/image_fixtures.h"
#include "support/stamp_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jpeglib.h>
#include <zlib.h>

#include "support/test_support.h"

namespace pelvaro::test {

using image::Image;

// The values stay in range without clamping because u and v lie in [0,1): red spans 28..228, green
// 38..218, and blue 60..210.
Image photo(uint32_t w, uint32_t h, int channels) {
  Image img;
  img.width = w;
  img.height = h;
  img.channels = channels;
  img.pixels.resize(size_t(w) * h * channels);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Normalised coordinates, so the pattern keeps the same shape at any size.
      double u = double(x) / w, v = double(y) / h;
      double r = 128 + 100 * std::sin(6.0 * u + 2.0 * v);
      double g = 128 + 90 * std::cos(4.0 * v - 3.0 * u);
      double b = 60 + 150 * u * v;
      uint8_t* p = &img.pixels[(size_t(y) * w + x) * channels];
      // One channel gets a weighted grey of the three. For any other count, only the first three
      // channels are written, and a fourth stays 0 from resize.
      if (channels == 1) {
        p[0] = uint8_t(std::lround(0.3 * r + 0.6 * g + 0.1 * b));
      } else {
        p[0] = uint8_t(std::lround(r));
        p[1] = uint8_t(std::lround(g));
        p[2] = uint8_t(std::lround(b));
      }
    }
  }
  return img;
}

// Adds the same noise on every run, so results compare exactly across runs.
Image noisy(uint32_t w, uint32_t h, int channels, int amplitude) {
  Image img = photo(w, h, channels);
  // A fixed seed feeds a linear congruential step once per byte.
  uint32_t state = 12345;
  for (auto& v : img.pixels) {
    state = state * 1664525u + 1013904223u;
    // Uses the upper bits of the state and maps them into [-amplitude, amplitude]. With amplitude
    // 3, the remainder modulo 7 (0..6) minus 3 gives -3..3; with amplitude 0, the offset is always
    // 0.
    int n = int((state >> 16) % uint32_t(2 * amplitude + 1)) - amplitude;
    v = uint8_t(std::clamp(int(v) + n, 0, 255));
  }
  return img;
}

// Appends zero bytes until the data reaches size; data already that long is returned unchanged,
// never cut.
std::string padded(std::string jpeg, size_t size) {
  if (jpeg.size() < size) jpeg.resize(size, '\0');
  return jpeg;
}

Image solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  Image img;
  img.width = w;
  img.height = h;
  img.channels = 3;
  img.pixels.resize(size_t(w) * h * 3);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    img.pixels[3 * i] = r;
    img.pixels[3 * i + 1] = g;
    img.pixels[3 * i + 2] = b;
  }
  return img;
}

// Identical buffers give 99 in place of infinity. A mean squared error of 1 gives 10·log10(65025)
// ≈ 48.1 dB.
double psnr(const Image& a, const Image& b) {
  if (a.pixels.size() != b.pixels.size()) throw std::runtime_error("psnr: size mismatch");
  double se = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    double d = double(a.pixels[i]) - double(b.pixels[i]);
    se += d * d;
  }
  double mse = se / double(a.pixels.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Average absolute difference per sample; the images must have the same number of samples, as in
// psnr.
double mean_abs_diff(const Image& a, const Image& b) {
  if (a.pixels.size() != b.pixels.size()) throw std::runtime_error("mean_abs_diff: size mismatch");
  double s = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) s += std::abs(double(a.pixels[i]) - double(b.pixels[i]));
  return s / double(a.pixels.size());
}

// Builds a minimal TIFF block in the chosen byte order, wraps it in an APP1 Exif segment, and
// inserts it directly after the two-byte start marker.
std::string with_exif_orientation(const std::string& jpeg, int orientation, bool le) {
  auto u16 = [&](std::string& s, uint16_t v) {
    if (le) { s += char(v & 0xFF); s += char(v >> 8); }
    else { s += char(v >> 8); s += char(v & 0xFF); }
  };
  auto u32 = [&](std::string& s, uint32_t v) {
    if (le) for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
    else for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
  };
  // The header is the byte-order mark, 42, and the offset 8 of the first directory, which follows
  // at once.
  std::string tiff = le ? "II" : "MM";
  u16(tiff, 42);
  u32(tiff, 8);
  u16(tiff, 2);  // two entries: a harmless one first
  // Make tag, ASCII, count 4: four bytes fit the value field, so the text sits inline.
  u16(tiff, 0x010F); u16(tiff, 2); u32(tiff, 4); tiff += std::string("Cam\0", 4);
  // Orientation tag, SHORT, count 1: the value fills the first half of the four-byte field and is
  // padded with zero. The 0 after it marks this as the last directory.
  u16(tiff, 0x0112); u16(tiff, 3); u32(tiff, 1); u16(tiff, uint16_t(orientation)); u16(tiff, 0);
  u32(tiff, 0);
  std::string seg = std::string("Exif\0\0", 6) + tiff;
  // JPEG segment lengths are always big-endian, whatever order the TIFF uses, and they count their
  // own two bytes.
  size_t len = seg.size() + 2;
  std::string app1 = "\xFF\xE1";
  app1 += char(len >> 8);
  app1 += char(len & 0xFF);
  app1 += seg;
  return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

// An orientation of 0 means no EXIF is added; an encoder error is thrown with its message.
std::string jpeg_file(const Image& img, int quality, int exif_orientation) {
  auto j = image::encode_jpeg(img, quality);
  if (!j) throw std::runtime_error("jpeg_file: " + j.error());
  return exif_orientation ? with_exif_orientation(*j, exif_orientation) : *j;
}

// Stores the samples as RGB with no YCbCr conversion and no JFIF or Adobe marker, so the file
// itself does not say what its components are.
std::string rgb_jpeg_without_markers(const Image& img, int quality) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = img.width;
  c.image_height = img.height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, JCS_RGB);
  c.write_JFIF_header = FALSE;
  c.write_Adobe_marker = FALSE;
  for (int i = 0; i < 3; ++i) {
    c.comp_info[i].component_id = i + 1;  // not 'R','G','B', which would give it away
    // Full resolution for every component: no chroma subsampling.
    c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  }
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // Rows are taken straight from the Image at its row_bytes() stride, so img must hold three
    // interleaved channels to match input_components.
    JSAMPROW row = const_cast<JSAMPROW>(&img.pixels[size_t(c.next_scanline) * img.row_bytes()]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), size);
  // jpeg_mem_dest allocated buf with malloc, so it is released with free once its bytes are
  // copied.
  free(buf);
  return out;
}

// Every scanline reuses the same buffer, so the whole image is one flat CMYK colour at quality 95.
std::string cmyk_jpeg(uint32_t w, uint32_t h, uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
  jpeg_compress_struct cj;
  jpeg_error_mgr err;
  cj.err = jpeg_std_error(&err);
  jpeg_create_compress(&cj);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cj, &buf, &size);
  cj.image_width = w;
  cj.image_height = h;
  cj.input_components = 4;
  cj.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cj);
  jpeg_set_colorspace(&cj, JCS_CMYK);
  jpeg_set_quality(&cj, 95, TRUE);
  jpeg_start_compress(&cj, TRUE);
  std::vector<uint8_t> row(size_t(w) * 4);
  for (uint32_t x = 0; x < w; ++x) {
    row[4 * x] = c;
    row[4 * x + 1] = m;
    row[4 * x + 2] = y;
    row[4 * x + 3] = k;
  }
  while (cj.next_scanline < cj.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cj, &r, 1);
  }
  jpeg_finish_compress(&cj);
  jpeg_destroy_compress(&cj);
  std::string out(reinterpret_cast<char*>(buf), size);
  free(buf);
  return out;
}

// Walks the segments until the start of scan. It stops at the first byte that is not FF, and
// answers -1 when no table 0 appears first.
int jpeg_dc_luma_quant(const std::string& j) {
  for (size_t i = 2; i + 5 < j.size() && uint8_t(j[i]) == 0xFF;) {
    auto m = uint8_t(j[i + 1]);
    size_t len = size_t(uint8_t(j[i + 2])) << 8 | uint8_t(j[i + 3]);
    // A DQT segment whose first table has id 0 in the low nibble: the next byte is that table's
    // first entry, the DC coefficient, read as an 8-bit value.
    if (m == 0xDB && (uint8_t(j[i + 4]) & 15) == 0) return uint8_t(j[i + 5]);
    if (m == 0xDA) break;
    i += 2 + len;
  }
  return -1;
}

// Rewrites only the frame header's height and width and leaves the compressed data as it is, so
// the file claims a size its data does not have. It throws if no frame header is found.
std::string with_declared_size(std::string j, uint16_t w, uint16_t h) {
  for (size_t i = 2; i + 9 < j.size();) {
    auto m = uint8_t(j[i + 1]);
    size_t len = size_t(uint8_t(j[i + 2])) << 8 | uint8_t(j[i + 3]);
    // Only the C0, C1 and C2 frame kinds are patched.
    if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
      j[i + 5] = char(h >> 8); j[i + 6] = char(h & 0xFF);
      j[i + 7] = char(w >> 8); j[i + 8] = char(w & 0xFF);
      return j;
    }
    i += 2 + len;
  }
  throw std::runtime_error("no frame header");
}

namespace {

void be32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
}
void le16(std::string& s, uint16_t v) { s += char(v & 0xFF); s += char(v >> 8); }
void le32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

// A PNG chunk: the big-endian length of data alone, the type, the data, and a CRC taken over type
// plus data.
void png_chunk(std::string& out, const char* type, const std::string& data) {
  be32(out, uint32_t(data.size()));
  std::string td = std::string(type, 4) + data;
  out += td;
  be32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(td.data()), uInt(td.size()))));
}

// The 13-byte IHDR body: width, height, bit depth, colour type, and three zero method bytes.
std::string png_ihdr(uint32_t w, uint32_t h, int color_type, int bit_depth) {
  std::string d;
  be32(d, w);
  be32(d, h);
  d += char(bit_depth);
  d += char(color_type);
  d += '\0';  // deflate
  d += '\0';  // adaptive filtering
  d += '\0';  // no interlace
  return d;
}

// zlib stream at level 6 in a buffer sized by compressBound, then shrunk to the length compress2
// reports.
std::string deflate(const std::string& raw) {
  uLongf n = compressBound(uLong(raw.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()),
            6);
  out.resize(n);
  return out;
}

}  // namespace

// samples must already be packed rows. The count is checked before anything is written, and a
// mismatch throws.
std::string png_file(uint32_t w, uint32_t h, int color_type, int bit_depth, const std::vector<uint8_t>& samples,
                     const std::vector<uint8_t>& palette, const std::vector<uint8_t>& trns) {
  // Channels per colour type: 0 grey 1, 2 RGB 3, 3 palette index 1, 4 grey and alpha 2, anything
  // else 4.
  int ch = color_type == 0 ? 1 : color_type == 2 ? 3 : color_type == 3 ? 1 : color_type == 4 ? 2 : 4;
  // Whole bytes per sample: for 5 RGB pixels at depth 16, a row is 5 × 3 × 2 = 30 bytes.
  size_t row = size_t(w) * ch * (bit_depth / 8);
  if (samples.size() != row * h) throw std::runtime_error("png_file: sample count");
  std::string raw;
  for (uint32_t y = 0; y < h; ++y) {
    // Every row starts with filter type 0, so the samples go into IDAT unfiltered.
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(&samples[y * row]), row);
  }
  std::string out = "\x89PNG\r\n\x1a\n";
  png_chunk(out, "IHDR", png_ihdr(w, h, color_type, bit_depth));
  if (!palette.empty()) png_chunk(out, "PLTE", std::string(palette.begin(), palette.end()));
  if (!trns.empty()) png_chunk(out, "tRNS", std::string(trns.begin(), trns.end()));
  png_chunk(out, "IDAT", deflate(raw));
  png_chunk(out, "IEND", "");
  return out;
}

// The header may declare any size, but IDAT always holds the same 1024 zero bytes. A huge declared
// image therefore costs only a few hundred bytes of file.
std::string png_header_only(uint32_t w, uint32_t h, int color_type, int bit_depth) {
  std::string out = "\x89PNG\r\n\x1a\n";
  png_chunk(out, "IHDR", png_ihdr(w, h, color_type, bit_depth));
  png_chunk(out, "IDAT", deflate(std::string(1024, '\0')));
  png_chunk(out, "IEND", "");
  return out;
}

std::string bmp_file(const Image& img) {
  // Rows padded to a multiple of four bytes: width 5 needs 15 bytes and is stored in 16.
  const uint32_t stride = (img.width * 3 + 3) & ~3u;
  std::string out = "BM";
  // File size, reserved, pixel offset 54 (14-byte file header plus 40-byte info header), then the
  // info header: size, width, height, one plane, 24 bits, no compression, image size, both
  // resolutions, and no palette counts.
  le32(out, 54 + stride * img.height);
  le32(out, 0);
  le32(out, 54);
  le32(out, 40);
  le32(out, img.width);
  le32(out, img.height);
  le16(out, 1);
  le16(out, 24);
  le32(out, 0);
  le32(out, stride * img.height);
  le32(out, 2835);
  le32(out, 2835);
  le32(out, 0);
  le32(out, 0);
  // BMP stores the bottom row first, so y runs from height-1 down to 0, and each pixel is written
  // in B, G, R order.
  for (uint32_t y = img.height; y-- > 0;) {
    std::string row;
    for (uint32_t x = 0; x < img.width; ++x) {
      const uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 3];
      row += char(p[2]);
      row += char(p[1]);
      row += char(p[0]);
    }
    row.resize(stride, '\0');
    out += row;
  }
  return out;
}

// Declares any size, negative ones included since the values go in as their 32-bit patterns. Only
// 64 bytes of pixel data follow, and the file size field matches those 64 bytes rather than the
// declared image.
std::string bmp_header_only(int32_t w, int32_t h) {
  std::string out = "BM";
  le32(out, 54 + 64);
  le32(out, 0);
  le32(out, 54);
  le32(out, 40);
  le32(out, uint32_t(w));
  le32(out, uint32_t(h));
  le16(out, 1);
  le16(out, 24);
  le32(out, 0);
  le32(out, 0);
  le32(out, 2835);
  le32(out, 2835);
  le32(out, 0);
  le32(out, 0);
  out += std::string(64, '\x7f');
  return out;
}

// Writes a one-page, 200-point-square PDF. Object n is objs[n-1], and references are formed from
// those numbers.
void write_pdf(const std::string& path, const PdfSpec& spec) {
  std::vector<std::string> objs;  // object n is objs[n-1]
  auto add = [&](std::string body) {
    objs.push_back(std::move(body));
    return int(objs.size());
  };
  auto stream = [](const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  // The catalog and page come first so their numbers stay 1 and 3. Their text is filled in at the
  // end, once the numbers of the objects they point to are known.
  add("");  // 1 catalog, filled below
  add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  add("");  // 3 page
  std::string draw;
  std::string xobjects;
  for (size_t i = 0; i < spec.images.size(); ++i) {
    int n = add(stream("/Type /XObject " + spec.images[i].dict,
                       spec.images[i].data));
    xobjects += "/Im" + std::to_string(i) + " " + std::to_string(n) + " 0 R ";
    // Each image is scaled to 200 by 200 points, covering the whole page, and drawn in turn.
    draw += "q 200 0 0 200 0 0 cm /Im" + std::to_string(i) + " Do Q\n";
  }
  int content = add(stream("", draw));
  std::string extras;
  // Plain streams are listed in the catalog's /Extras array, so they stay reachable; the orphan
  // object below is referenced by nothing.
  for (auto& s : spec.plain_streams) extras += std::to_string(add(stream("", s))) + " 0 R ";
  int info = spec.info.empty() ? 0 : add("<< " + spec.info + " >>");
  int meta = spec.metadata ? add(stream("/Type /Metadata /Subtype /XML", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>")) : 0;
  if (spec.orphan) add("<< /Orphan true >>");
  objs[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << " + xobjects +
            ">> >> /Contents " + std::to_string(content) + " 0 R >>";
  objs[0] = "<< /Type /Catalog /Pages 2 0 R" + (meta ? " /Metadata " + std::to_string(meta) + " 0 R" : std::string()) +
            (extras.empty() ? std::string() : " /Extras [" + extras + "]") + " >>";

  // The /Info reference is handed to pdf_text separately from the object list.
  write_file(path, pdf_text(objs, info ? "/Info " + std::to_string(info) + " 0 R" : ""));
}

// Runs fn in a forked child and returns that child's peak resident size, as wait4 reports it in
// ru_maxrss.
long child_peak_kib(const std::function<int()>& fn, int* exit_code) {
  // Flushes every stdio stream before forking, so buffered output is not written once by the
  // parent and again by the child.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The child leaves through _exit with fn's result, skipping exit handlers and the parent's
  // static destructors.
  if (pid == 0) ::_exit(fn());
  int status = 0;
  struct rusage ru{};
  if (::wait4(pid, &status, 0, &ru) < 0) throw std::runtime_error("wait4 failed");
  // -1 when the child did not exit normally, such as when a signal killed it.
  if (exit_code) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ru.ru_maxrss;
}

Image render_page(const std::string& pdf, int dpi) {
  TempDir dir;
  std::string base = dir.file("page");
  // The paths are wrapped in single quotes for the shell. Only page 1 is rendered, into one file
  // named base.ppm.
  std::string cmd = "pdftoppm -r " + std::to_string(dpi) + " -f 1 -l 1 -singlefile '" + pdf + "' '" + base + "'";
  int status = 0;
  run_capture(cmd + " 2>/dev/null", &status);
  std::string ppm = read_file(base + ".ppm");
  if (status != 0 || ppm.size() < 16 || ppm.substr(0, 2) != "P6") throw std::runtime_error("render failed");
  // P6\n<w> <h>\n255\n
  size_t pos = 2;
  // Skips white space, then reads one decimal number from the header.
  auto number = [&]() {
    while (pos < ppm.size() && std::isspace(uint8_t(ppm[pos]))) ++pos;
    size_t start = pos;
    while (pos < ppm.size() && std::isdigit(uint8_t(ppm[pos]))) ++pos;
    return uint32_t(std::stoul(ppm.substr(start, pos - start)));
  };
  Image img;
  img.width = number();
  img.height = number();
  // The third number is the maximum sample value; it is read and ignored, so every sample is taken
  // as one byte.
  number();
  // Steps over the single white-space byte that ends the header, where the binary samples begin.
  ++pos;
  img.channels = 3;
  img.pixels.assign(ppm.begin() + long(pos), ppm.end());
  // The data must be exactly width × height × 3 bytes; anything else throws.
  if (img.pixels.size() != size_t(img.width) * img.height * 3) throw std::runtime_error("bad ppm");
  return img;
}

}  // namespace pelvaro::test
