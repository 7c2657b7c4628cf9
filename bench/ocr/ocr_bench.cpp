// Text recognition of a scanned PDF, whole, as the command runs it; and the scan it reads.
//   ocr_bench make OUT.pdf [PAGES]            a scan: PAGES pages of 11-point text at 300 dpi, as JPEG
//   ocr_bench run IN.pdf OUT_BASE [PROCESSES] [FORMAT] [LANGUAGE]
//       PROCESSES 0 (the default) lets the run choose; 1 is a single Tesseract over every page
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/detect.h"
#include "engine/ocr.h"
#include "lib/text_to_pdf.h"
#include "support/engine_support.h"
#include "support/test_support.h"

using namespace pelvaro;

namespace {

// Plain English-like prose, the same every time.
std::string prose(int pages) {
  static const char* words[] = {"the",     "harbour", "lantern", "keeper",  "walked", "along",   "quiet",
                                "river",   "valley",  "summer",  "morning", "with",   "copper",  "signal",
                                "report",  "numbers", "before",  "orchard", "window", "garden",  "winter",
                                "meadow",  "amber",   "birch",   "delta",   "ember",  "summit",  "station",
                                "between", "several", "careful", "letters", "of",     "and",     "a"};
  const int n = sizeof words / sizeof *words;
  uint32_t x = 12345;
  std::string text;
  for (int line = 0; line < pages * 45; ++line) {
    std::string l;
    while (l.size() < 80) {
      x = x * 1103515245u + 12345u;
      if (!l.empty()) l += ' ';
      l += words[(x >> 16) % n];
    }
    text += l + "\n";
  }
  return text;
}

int make(const std::string& out, int pages) {
  test::TempDir work;
  test::write_file(work.file("text.txt"), prose(pages));
  auto pdf = text_to_pdf(work.file("text.txt"), work.file("text.pdf"));
  if (!pdf) {
    std::fprintf(stderr, "%s\n", pdf.error().c_str());
    return 1;
  }
  auto jpegs = test::render_pages(*pdf, 300, work.path());
  test::make_image_pdf(jpegs, 300, out);
  std::printf("%s: %zu pages\n", out.c_str(), jpegs.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "make" && argc >= 3) return make(argv[2], argc > 3 ? std::atoi(argv[3]) : 40);
  if (cmd == "run" && argc >= 4) {
    engine::limits().ocr_processes = argc > 4 ? std::atoi(argv[4]) : 0;
    std::string format = argc > 5 ? argv[5] : "searchable_pdf";
    std::string language = argc > 6 ? argv[6] : "eng";
    auto r = engine::run_ocr(argv[2], language, format, argv[3], std::nullopt, engine::SearchSetup::native());
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      return 1;
    }
    std::printf("%s\n", r->c_str());
    return 0;
  }
  std::fprintf(stderr, "usage: ocr_bench make OUT.pdf [PAGES] | run IN.pdf OUT_BASE [PROCESSES] [FORMAT] [LANGUAGE]\n");
  return 2;
}
