// Text recognition of a scanned PDF, whole, as the command runs it; and the scan it reads.
//   ocr_bench make OUT.pdf [PAGES]            a scan: PAGES pages of 11-point text at 300 dpi, as JPEG
//   ocr_bench run IN.pdf OUT_BASE [PROCESSES] [FORMAT] [LANGUAGE]
//       PROCESSES 0 (the default) lets the run choose; 1 is a single Tesseract over every page
//   ocr_bench measure PROGRAM [ARGS..]        runs it; prints "SECONDS PEAK_PSS_KB EXIT_CODE", the
//       peak being the most the program and all its descendants held together (proportional set
//       size, sampled every 100 ms)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

long pss_kb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  return 0;
}

// The tree's PSS now: the root and every descendant.
long tree_pss_kb(pid_t root) {
  auto all = test::list_processes();
  std::vector<pid_t> tree{root};
  for (size_t i = 0; i < tree.size(); ++i)
    for (auto& p : all)
      if (p.ppid == tree[i]) tree.push_back(p.pid);
  long sum = 0;
  for (pid_t p : tree) sum += pss_kb(p);
  return sum;
}

int measure(char** argv) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  posix_spawn_file_actions_t quiet;  // its answers are not the measurement's
  ::posix_spawn_file_actions_init(&quiet);
  ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  int e = ::posix_spawnp(&pid, argv[0], &quiet, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&quiet);
  if (e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], std::strerror(e));
    return 1;
  }
  long peak = 0;
  int status = 0;
  for (;;) {
    // Sampled before the exit is looked at: a zombie reads as nothing.
    peak = std::max(peak, tree_pss_kb(pid));
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.2f %ld %d\n", s, peak, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "make" && argc >= 3) return make(argv[2], argc > 3 ? std::atoi(argv[3]) : 40);
  if (cmd == "measure" && argc >= 3) return measure(argv + 2);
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
  std::fprintf(stderr,
               "usage: ocr_bench make OUT.pdf [PAGES] | run IN.pdf OUT_BASE [PROCESSES] [FORMAT] [LANGUAGE] | "
               "measure PROGRAM [ARGS..]\n");
  return 2;
}
