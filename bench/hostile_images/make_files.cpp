// Writes image files that promise more than they hold, for the run script next to it:
// cut.bmp (31 bytes, an info header cut short), os2.bmp (26 bytes, the OS/2 header and no rows),
// gray.jpg (a real 16384 x 32768 gray JPEG, 512 MiB as gray), and gray.pdf drawing it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

void le(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += char(v >> (8 * i) & 0xFF);
}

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
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
          " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode /Length " + std::to_string(jpeg.size()) +
          " >>\nstream\n" + jpeg + "\nendstream",
      "<< /Length 30 >>\nstream\nq 300 0 0 600 0 0 cm /Im0 Do Q\nendstream"};
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  std::string cut = "BM";
  le(cut, 31, 4), le(cut, 0, 4), le(cut, 54, 4), le(cut, 40, 4), le(cut, 16000, 4), le(cut, 8000, 4);
  le(cut, 1, 2), le(cut, 24, 2);
  cut += '\0';
  write(dir + "/cut.bmp", cut);
  std::string os2 = "BM";  // 13000 x 13700 x 3 is just under the 512 MiB limit
  le(os2, 26, 4), le(os2, 0, 4), le(os2, 26, 4), le(os2, 12, 4), le(os2, 13000, 2), le(os2, 13700, 2);
  le(os2, 1, 2), le(os2, 24, 2);
  write(dir + "/os2.bmp", os2);
  const std::string gray = gray_jpeg(16384, 32768);
  write(dir + "/gray.jpg", gray);
  write(dir + "/gray.pdf", pdf_with_image(gray, 16384, 32768));
  return 0;
}
