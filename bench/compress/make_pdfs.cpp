// Builds the inputs of the compression benchmark:
//   photos.pdf  N pages, each one large DCT photo (4000 x 3000, quality 92)
//   scans.pdf   N pages, each one gray DCT scan (2480 x 3508, quality 90)
//   text.pdf    many pages of plain, unfiltered text content
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/image.h"
#include "platform/fs.h"

using pelvaro::image::Image;

// Pixels are stored row by row with channels interleaved, at index (y * w + x) * channels + c.
// Colour images get a smooth sine pattern; one-channel images replace it with dark strokes on
// light paper.
static Image picture(uint32_t w, uint32_t h, int channels, uint32_t seed) {
  Image img;
  img.width = w;
  img.height = h;
  img.channels = channels;
  img.pixels.resize(size_t(w) * h * channels);
  uint32_t s = seed;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      double u = double(x) / w, v = double(y) / h;
      for (int c = 0; c < channels; ++c) {
        // The generator steps once per sample, so the noise depends on both the seed and the order
        // in which pixels are visited.
        s = s * 1664525u + 1013904223u;
        double base = 128 + 90 * std::sin((5 + c) * u + (3 - c) * v + seed) * std::cos(7 * v * (c + 1));
        if (channels == 1) base = ((x / 9 + y / 17) % 7 == 0) ? 30 : 235;  // text-like strokes on paper
        // Taking s >> 28 gives 0 to 15, so the noise is -8 to +7. For example, paper at 235 with s
        // >> 28 = 15 becomes 242, and the clamp keeps sums inside 0 to 255.
        img.pixels[(size_t(y) * w + x) * channels + c] = uint8_t(std::clamp(base + int(s >> 28) - 8, 0.0, 255.0));
      }
    }
  return img;
}

struct Writer {
  std::vector<std::string> objs;
  // Returns the 1-based object number that save will write for this object, so the first two calls
  // give 1 and 2.
  int add(std::string s) { objs.push_back(std::move(s)); return int(objs.size()); }
  static std::string stream(const std::string& dict, const std::string& data) {
    // Length counts only the data bytes, not the newline added before endstream.
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  }
  void save(const std::string& path, int root) {
    // The comment line of high bytes marks the file as binary.
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> off;
    for (size_t i = 0; i < objs.size(); ++i) {
      // Each offset is taken before its object is appended, so it points at the "N 0 obj" header.
      off.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    size_t x = out.size();
    // Entry 0 is the free-list head, which is why the count is objs.size() + 1.
    out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : off) {
      char l[32];
      // Each entry is exactly 20 bytes: a 10-digit zero-padded offset, generation 00000, "n", then
      // space and newline.
      std::snprintf(l, sizeof l, "%010zu 00000 n \n", o);
      out += l;
    }
    out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root " + std::to_string(root) +
           " 0 R >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
    pelvaro::platform::write_file_atomic(path, out);
  }
};

static void image_pdf(const std::string& path, int pages, uint32_t w, uint32_t h, int channels, int q) {
  Writer wr;
  wr.add("");  // catalog
  wr.add("");  // pages
  std::string kids;
  for (int p = 0; p < pages; ++p) {
    // The seed is p + 1, so every page gets a different picture.
    auto j = pelvaro::image::encode_jpeg(picture(w, h, channels, p + 1), q);
    int im = wr.add(Writer::stream("/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                                       std::to_string(h) + " /BitsPerComponent 8 /ColorSpace " +
                                       (channels == 1 ? "/DeviceGray" : "/DeviceRGB") + " /Filter /DCTDecode",
                                   *j));
    // Stretches the image over the whole 595 x 842 page, whatever its aspect ratio.
    int c = wr.add(Writer::stream("", "q 595 0 0 842 0 0 cm /Im0 Do Q"));
    int pg = wr.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 " +
                    std::to_string(im) + " 0 R >> >> /Contents " + std::to_string(c) + " 0 R >>");
    kids += std::to_string(pg) + " 0 R ";
  }
  wr.objs[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  wr.objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  wr.save(path, 1);
}

static void text_pdf(const std::string& path, int pages) {
  static const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit",
                                "sed", "do", "eiusmod", "tempor", "incididunt", "ut", "labore", "et", "dolore"};
  Writer wr;
  wr.add("");
  wr.add("");
  // One Helvetica font object, number 3, is shared by every page.
  int font = wr.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string kids;
  uint32_t s = 1;
  for (int p = 0; p < pages; ++p) {
    std::string c = "BT /F1 10 Tf 12 TL 40 800 Td\n";
    for (int line = 0; line < 62; ++line) {
      std::string t;
      // Whole words are added until the line reaches 95 characters, so lines can run a word past
      // that.
      while (t.size() < 95) {
        s = s * 1103515245u + 12345u;
        t += std::string(words[(s >> 16) % 17]) + " ";
      }
      c += "(" + t + ") Tj T*\n";
    }
    c += "ET\n";
    int cs = wr.add(Writer::stream("", c));
    int pg = wr.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 " +
                    std::to_string(font) + " 0 R >> >> /Contents " + std::to_string(cs) + " 0 R >>");
    kids += std::to_string(pg) + " 0 R ";
  }
  wr.objs[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  wr.objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  wr.save(path, 1);
}

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  // atoi returns 0 for text that is not a number, which gives image documents with an empty Kids
  // array.
  int n = argc > 2 ? std::atoi(argv[2]) : 6;
  image_pdf(dir + "/photos.pdf", n, 4000, 3000, 3, 92);
  image_pdf(dir + "/scans.pdf", n, 2480, 3508, 1, 90);
  // The text document always has 300 pages, whatever n is.
  text_pdf(dir + "/text.pdf", 300);
  return 0;
}
