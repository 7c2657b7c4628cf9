// Writes image files that promise more than they hold, for the run script next to it:
// cut.bmp (31 bytes, an info header cut short), os2.bmp (26 bytes, the OS/2 header and no rows),
// gray.jpg (a real 16384 x 32768 gray JPEG, 512 MiB as gray), and gray.pdf drawing it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "support/image_quirk_fixtures.h"
#include "support/stamp_fixtures.h"

namespace {

void write(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

std::string gray_jpeg(unsigned w, unsigned h) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 50, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(w);
  while (c.next_scanline < c.image_height) {
    std::memset(row.data(), int(c.next_scanline / 64 & 0xFF), w);  // bands: small but real data
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), size);
  std::free(buf);
  return out;
}

std::string pdf_with_image(const std::string& jpeg, unsigned w, unsigned h) {
  using pelvaro::test::stream_obj;
  return pelvaro::test::pdf_text({
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>",
      stream_obj(jpeg, "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
                           " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode"),
      stream_obj("q 300 0 0 600 0 0 cm /Im0 Do Q")});
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  write(dir + "/cut.bmp", pelvaro::test::bmp_cut_header(16000, 8000));
  write(dir + "/os2.bmp", pelvaro::test::bmp_os2_no_rows(13000, 13700));  // just under the 512 MiB limit
  const std::string gray = gray_jpeg(16384, 32768);
  write(dir + "/gray.jpg", gray);
  write(dir + "/gray.pdf", pdf_with_image(gray, 16384, 32768));
  return 0;
}
