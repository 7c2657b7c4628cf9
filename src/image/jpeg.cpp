// JPEG decoding and encoding on libjpeg-turbo, and the EXIF orientation tag.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "image/image.h"

namespace pelvaro::image {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return; we jump back to the
// caller's frame. No C++ object lives in the frames jumped over (they are libjpeg's C frames).
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error(j_common_ptr c) {
  auto* e = reinterpret_cast<ErrorManager*>(c->err);
  c->err->format_message(c, e->message);
  std::longjmp(e->jump, 1);
}

// A warning that means corrupt or truncated data (the decoder would fill in gray) is a failure.
// The ones that lose nothing pass: stray bytes before a marker, an unknown JFIF revision, SOS
// parameters a sequential file does not use, an unreadable ICC profile (not used here) and an
// unknown Adobe transform code (read as YCbCr), as phones and cameras write them.
bool harmless(int code) {
  switch (code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_JFIF_MAJOR:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_ICC:
    case JWRN_ADOBE_XFORM: return true;
    default: return false;
  }
}

void on_message(j_common_ptr c, int level) {
  if (level >= 0) return;
  if (harmless(c->err->msg_code)) return;
  auto* e = reinterpret_cast<ErrorManager*>(c->err);
  c->err->format_message(c, e->message);
  std::longjmp(e->jump, 1);
}

void init_errors(ErrorManager& em) {
  jpeg_std_error(&em.pub);
  em.pub.error_exit = on_error;
  em.pub.emit_message = on_message;
  em.message[0] = 0;
}

uint16_t rd16(const uint8_t* p, bool le) { return le ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]); }
uint32_t rd32(const uint8_t* p, bool le) {
  return le ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
            : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

int orientation_from_tiff(const uint8_t* t, size_t n) {
  if (n < 8) return 1;
  bool le;
  if (t[0] == 'I' && t[1] == 'I') le = true;
  else if (t[0] == 'M' && t[1] == 'M') le = false;
  else return 1;
  if (rd16(t + 2, le) != 42) return 1;
  uint32_t ifd = rd32(t + 4, le);
  if (ifd > n || n - ifd < 2) return 1;
  uint16_t count = rd16(t + ifd, le);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t at = uint64_t(ifd) + 2 + uint64_t(i) * 12;
    if (at + 12 > n) return 1;
    const uint8_t* e = t + at;
    if (rd16(e, le) != 0x0112) continue;
    if (rd16(e + 2, le) != 3 || rd32(e + 4, le) != 1) return 1;  // SHORT, one value
    uint16_t v = rd16(e + 8, le);
    return v >= 1 && v <= 8 ? v : 1;
  }
  return 1;
}

// Appends libjpeg's output to a string, in chunks.
struct StringDest {
  jpeg_destination_mgr pub;
  std::string* out;
  JOCTET buf[65536];
};

void dest_init(j_compress_ptr c) {
  auto* d = reinterpret_cast<StringDest*>(c->dest);
  d->pub.next_output_byte = d->buf;
  d->pub.free_in_buffer = sizeof d->buf;
}
boolean dest_empty(j_compress_ptr c) {
  auto* d = reinterpret_cast<StringDest*>(c->dest);
  d->out->append(reinterpret_cast<const char*>(d->buf), sizeof d->buf);
  d->pub.next_output_byte = d->buf;
  d->pub.free_in_buffer = sizeof d->buf;
  return TRUE;
}
void dest_term(j_compress_ptr c) {
  auto* d = reinterpret_cast<StringDest*>(c->dest);
  d->out->append(reinterpret_cast<const char*>(d->buf), sizeof d->buf - d->pub.free_in_buffer);
}

}  // namespace

int jpeg_exif_orientation(std::string_view jpeg) {
  auto* p = reinterpret_cast<const uint8_t*>(jpeg.data());
  size_t n = jpeg.size(), i = 2;
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return 1;
  while (i + 4 <= n) {
    if (p[i] != 0xFF) return 1;
    uint8_t marker = p[i + 1];
    if (marker == 0xFF) { ++i; continue; }
    if (marker == 0xDA || marker == 0xD9) return 1;  // image data begins: no EXIF before it
    size_t len = size_t(p[i + 2]) << 8 | p[i + 3];
    if (len < 2 || i + 2 + len > n) return 1;
    const uint8_t* seg = p + i + 4;
    size_t seg_len = len - 2;
    if (marker == 0xE1 && seg_len >= 6 && std::memcmp(seg, "Exif\0\0", 6) == 0)
      return orientation_from_tiff(seg + 6, seg_len - 6);
    i += 2 + len;
  }
  return 1;
}

std::expected<JpegHeader, std::string> read_jpeg_header(std::string_view data) {
  jpeg_decompress_struct cinfo;
  ErrorManager em;
  init_errors(em);
  cinfo.err = &em.pub;
  if (setjmp(em.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return std::unexpected(std::string(em.message));
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  jpeg_read_header(&cinfo, TRUE);
  JpegHeader h{cinfo.image_width, cinfo.image_height, cinfo.num_components};
  jpeg_destroy_decompress(&cinfo);
  return h;
}

namespace {

struct JpegJob {
  bool to_rgb = false;        // colour and gray both come out as RGB
  bool check_only = false;    // read everything, keep nothing
  int color_transform = -1;   // from the container: 0 = RGB data, 1 = YCbCr data
  const std::function<std::pair<uint32_t, uint32_t>(uint32_t, uint32_t)>* fit = nullptr;
  RowResizer* resizer = nullptr;  // lives in the caller's frame: a jump out of libjpeg skips no destructor
  bool resized = false;           // set when the rows went to the resizer
};

// Decodes into `out`; the error text is libjpeg's own message. Kept free of C++ objects that
// need destruction between setjmp and the calls that may jump.
bool decode_into(std::string_view data, JpegJob& job, Image& out, std::string& error) {
  jpeg_decompress_struct cinfo;
  ErrorManager em;
  init_errors(em);
  cinfo.err = &em.pub;
  Pixels& px = out.pixels;
  if (setjmp(em.jump)) {
    jpeg_destroy_decompress(&cinfo);
    error = em.message;
    px.clear();
    px.shrink_to_fit();
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.num_components == 3 && job.color_transform >= 0)
    cinfo.jpeg_color_space = job.color_transform == 0 ? JCS_RGB : JCS_YCbCr;
  bool gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  // Four-component data comes out as CMYK and is turned into RGB below, for pages only.
  const bool cmyk = job.to_rgb && (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK);
  const bool inverted = cinfo.saw_Adobe_marker;  // Adobe writes CMYK with 0 meaning full ink
  cinfo.out_color_space = cmyk ? JCS_CMYK : (gray && !job.to_rgb) ? JCS_GRAYSCALE : JCS_RGB;
  // The limit is on the buffer a full decode makes: a gray file decoded for a page is three
  // times its own size, a CMYK one four. Checked before any pixel is decoded, also for a check.
  const uint64_t out_components = cmyk ? 4 : cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
  if (uint64_t(cinfo.image_width) * cinfo.image_height * out_components > kMaxDecodedBytes ||
      uint64_t(cinfo.image_width) * cinfo.image_height * uint64_t(cinfo.num_components) > kMaxDecodedBytes) {
    jpeg_destroy_decompress(&cinfo);
    error = "image is too large: " + std::to_string(cinfo.image_width) + "x" + std::to_string(cinfo.image_height) +
            " exceeds the 512 MiB limit on decoded pixel data";
    return false;
  }
  if (job.check_only) {
    // Every coefficient is still entropy-decoded, so corruption shows; the smaller output is cheap.
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
  }
  jpeg_start_decompress(&cinfo);
  out.width = cinfo.image_width;
  out.height = cinfo.image_height;
  out.channels = cinfo.out_color_components;
  size_t stride = size_t(cinfo.output_width) * size_t(cinfo.output_components);
  if (job.fit && *job.fit && job.resizer && !job.check_only && !cmyk) {
    const auto [w, h] = (*job.fit)(out.width, out.height);
    if (w != out.width || h != out.height) {
      job.resizer->start(out.width, out.height, out.channels, w, h);
      job.resized = true;
    }
  }
  if (job.check_only) {
    px.assign(stride, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = px.data();
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    px.clear();
    px.shrink_to_fit();
  } else if (job.resized) {
    while (cinfo.output_scanline < cinfo.output_height) {
      uint32_t room = 0;
      uint8_t* at = job.resizer->rows(room);
      JSAMPROW rows[16];
      JDIMENSION n = 0;
      for (; n < 16 && n < room; ++n) rows[n] = at + size_t(n) * stride;
      job.resizer->written(jpeg_read_scanlines(&cinfo, rows, n));
    }
  } else {
    px.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW rows[16];
      JDIMENSION n = 0;
      for (; n < 16 && cinfo.output_scanline + n < cinfo.output_height; ++n)
        rows[n] = px.data() + size_t(cinfo.output_scanline + n) * stride;
      jpeg_read_scanlines(&cinfo, rows, n);
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (cmyk) {
    const size_t n = px.size() / 4;
    for (size_t i = 0; i < n; ++i) {
      unsigned c = px[4 * i], m = px[4 * i + 1], y = px[4 * i + 2], k = px[4 * i + 3];
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      px[3 * i] = uint8_t((c * k + 127) / 255);
      px[3 * i + 1] = uint8_t((m * k + 127) / 255);
      px[3 * i + 2] = uint8_t((y * k + 127) / 255);
    }
    px.resize(n * 3);
    out.channels = 3;
  }
  return true;
}

}  // namespace

std::expected<Image, std::string> decode_jpeg(std::string_view data, const JpegDecodeOptions& opt) {
  Image img;
  std::string err;
  RowResizer resizer;
  JpegJob job;
  job.color_transform = opt.no_color_transform ? 0 : -1;
  job.fit = &opt.fit;
  job.resizer = &resizer;
  if (!decode_into(data, job, img, err)) return std::unexpected(err);
  if (job.resized) return resizer.finish();
  return img;
}

std::expected<Image, std::string> decode_jpeg_rgb(std::string_view data, bool check_only) {
  Image img;
  std::string err;
  JpegJob job;
  job.to_rgb = true;
  job.check_only = check_only;
  if (!decode_into(data, job, img, err)) return std::unexpected(err);
  return img;
}

std::expected<std::string, std::string> encode_jpeg(const Image& img, int quality, size_t reserve) {
  if (img.channels != 1 && img.channels != 3) return std::unexpected(std::string("unsupported channel count"));
  if (img.width == 0 || img.height == 0 || img.width > JPEG_MAX_DIMENSION || img.height > JPEG_MAX_DIMENSION)
    return std::unexpected(std::string("image dimensions are not encodable as JPEG"));
  if (img.pixels.size() != img.row_bytes() * img.height)
    return std::unexpected(std::string("pixel buffer does not match the image size"));
  std::string out;
  out.reserve(reserve);
  jpeg_compress_struct cinfo;
  ErrorManager em;
  init_errors(em);
  cinfo.err = &em.pub;
  StringDest dest;
  if (setjmp(em.jump)) {
    jpeg_destroy_compress(&cinfo);
    return std::unexpected(std::string(em.message));
  }
  jpeg_create_compress(&cinfo);
  dest.pub.init_destination = dest_init;
  dest.pub.empty_output_buffer = dest_empty;
  dest.pub.term_destination = dest_term;
  dest.out = &out;
  cinfo.dest = &dest.pub;
  cinfo.image_width = img.width;
  cinfo.image_height = img.height;
  cinfo.input_components = img.channels;
  cinfo.in_color_space = img.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  for (int i = 0; i < cinfo.num_components; ++i) {
    cinfo.comp_info[i].h_samp_factor = 1;
    cinfo.comp_info[i].v_samp_factor = 1;
  }
  cinfo.write_JFIF_header = TRUE;
  cinfo.JFIF_major_version = 1;
  cinfo.JFIF_minor_version = 2;
  cinfo.optimize_coding = FALSE;  // the standard Huffman tables
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = img.row_bytes();
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[16];
    JDIMENSION n = 0;
    for (; n < 16 && cinfo.next_scanline + n < cinfo.image_height; ++n)
      rows[n] = const_cast<JSAMPROW>(img.pixels.data() + size_t(cinfo.next_scanline + n) * stride);
    jpeg_write_scanlines(&cinfo, rows, n);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return out;
}

}  // namespace pelvaro::image
