// Merge and split against the qpdf command line on the same files, in the same run.
//
//   cmake --build build --target bench_pdf_pages && build/bench_pdf_pages [runs]
//
//   build/bench_pdf_pages 3 /tmp/pdf-pages-inputs   (keeps the inputs there for later runs)
//
// The inputs are real pages: a long manual laid out by LibreOffice (soffice must be installed).
// With Debian's r-doc-pdf installed, it also splits R's 2415-page reference manual.
// Prints, for each job, the best wall and CPU times of `runs` (default 3), the peak resident
// memory of each program, and the ratios ours / qpdf.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <random>
#include <set>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "image/image.h"
#include "support/pdf_fixtures.h"
#include "support/test_support.h"

extern char** environ;

namespace {

struct Measure {
  double seconds = 1e100;  // wall time
  double cpu = 1e100;      // user + system time
  long max_rss_kib = 0;
};

// Runs argv to completion; wall time and the child's peak resident memory.
Measure run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
    std::perror("posix_spawnp");
    std::exit(1);
  }
  int status = 0;
  struct rusage ru{};
  wait4(pid, &status, 0, &ru);
  auto t1 = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s\n", argv[0].c_str());
    std::exit(1);
  }
  double cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
  return {std::chrono::duration<double>(t1 - t0).count(), cpu, ru.ru_maxrss};
}

// Runs both programs `runs` times, alternating so that a busy machine weighs on both alike.
std::pair<Measure, Measure> compare(int runs, const std::vector<std::string>& ours, const std::vector<std::string>& qpdf,
                                    const std::vector<std::string>& clean_dirs = {}) {
  Measure m[2];
  for (int i = 0; i < runs; ++i) {
    for (int k = 0; k < 2; ++k) {
      for (auto& d : clean_dirs) {
        std::filesystem::remove_all(d);
        std::filesystem::create_directories(d);
      }
      Measure r = run(k == 0 ? ours : qpdf);
      m[k].seconds = std::min(m[k].seconds, r.seconds);
      m[k].cpu = std::min(m[k].cpu, r.cpu);
      m[k].max_rss_kib = std::max(m[k].max_rss_kib, r.max_rss_kib);
    }
  }
  return {m[0], m[1]};
}

// What each program holds before it does any work: the command runner also opens its database.
long base_ours = 0, base_qpdf = 0;

void report(const char* job, const char* goal, const Measure& ours, const Measure& qpdf) {
  std::printf("%s\n  ours: wall %.3f s, cpu %.3f s, peak %.1f MiB (%.1f above its start-up)\n"
              "  qpdf: wall %.3f s, cpu %.3f s, peak %.1f MiB (%.1f above its start-up)\n"
              "  ratios ours/qpdf: wall %.2f, cpu %.2f, peak memory %.2f (above start-up %.2f)\n",
              job, ours.seconds, ours.cpu, ours.max_rss_kib / 1024.0, (ours.max_rss_kib - base_ours) / 1024.0,
              qpdf.seconds, qpdf.cpu, qpdf.max_rss_kib / 1024.0, (qpdf.max_rss_kib - base_qpdf) / 1024.0,
              ours.seconds / qpdf.seconds, ours.cpu / qpdf.cpu, double(ours.max_rss_kib) / double(qpdf.max_rss_kib),
              double(ours.max_rss_kib - base_ours) / double(qpdf.max_rss_kib - base_qpdf));
  std::printf("  goal: %s\n", goal);
}

uint64_t file_size(const std::string& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

// A long manual of real pages: LibreOffice lays out generated chapters of text, headings
// (outline items), links between chapters and photographs (JPEG images) into about 1100 pages
// with embedded fonts. Runs in a process of its own: a spawned child's peak resident memory
// counts its parent's before the exec, so the measuring process stays small.
void make_manual(const std::string& dir) {
  std::mt19937 rng(12);
  const int images = 40;
  for (int k = 0; k < images; ++k) {
    pelvaro::image::Image img;
    img.width = 560;
    img.height = 420;
    img.pixels.resize(img.row_bytes() * img.height);
    std::uniform_int_distribution<int> noise(0, 12);
    for (uint32_t y = 0; y < img.height; ++y)
      for (uint32_t x = 0; x < img.width; ++x) {
        uint8_t* px = &img.pixels[y * img.row_bytes() + x * 3];
        px[0] = static_cast<uint8_t>((x * (k + 3) / 7 + noise(rng)) & 0xff);
        px[1] = static_cast<uint8_t>((y * (k + 5) / 9 + noise(rng)) & 0xff);
        px[2] = static_cast<uint8_t>(((x ^ y) * (k + 1) / 5) & 0xff);
      }
    auto jpeg = pelvaro::image::encode_jpeg(img, 80);
    pelvaro::test::write_file(dir + "/img" + std::to_string(k) + ".jpg", *jpeg);
  }
  static const char* const words[] = {"the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as",
                                      "was", "with", "be", "by", "on", "not", "this", "are", "or", "from",
                                      "at", "which", "but", "have", "an", "they", "were", "there", "been",
                                      "one", "all", "their", "has", "would", "when", "if", "no", "out",
                                      "more", "will", "what", "up", "time", "about", "other", "into",
                                      "can", "only", "could", "new", "some", "these", "printer", "tray",
                                      "paper", "settings", "network", "menu", "button", "display"};
  std::uniform_int_distribution<size_t> word(0, std::size(words) - 1);
  const int chapters = 220;
  std::uniform_int_distribution<int> chapter(1, chapters);
  std::string html = "<html><head><meta charset=\"utf-8\"><title>Manual</title></head><body>\n";
  for (int c = 1; c <= chapters; ++c) {
    html += "<h1 id=\"c" + std::to_string(c) + "\">Chapter " + std::to_string(c) + "</h1>\n";
    for (int s = 1; s <= 4; ++s) {
      html += "<h2>Section " + std::to_string(c) + "." + std::to_string(s) + "</h2>\n";
      for (int p = 0; p < 6; ++p) {
        html += "<p>";
        for (int w = 0; w < 120; ++w) html += std::string(words[word(rng)]) + " ";
        int to = chapter(rng);
        html += "See <a href=\"#c" + std::to_string(to) + "\">chapter " + std::to_string(to) + "</a>.</p>\n";
      }
      html += "<p><img src=\"img" + std::to_string((c * 4 + s) % images) + ".jpg\" width=\"400\" height=\"300\"></p>\n";
    }
  }
  html += "</body></html>\n";
  pelvaro::test::write_file(dir + "/manual.html", html);
  int st = 0;
  std::string log = pelvaro::test::run_capture("soffice -env:UserInstallation=file://" + dir +
                                                   "/lo-profile --headless --convert-to pdf --outdir " + dir + " " +
                                                   dir + "/manual.html 2>&1",
                                               &st);
  if (st != 0) {
    std::fprintf(stderr, "LibreOffice failed: %s\n", log.c_str());
    std::exit(1);
  }
}

// The manual's first 1000 pages with its outline and links; references to the pages cut off
// become null, so they do not stay in the file.
void first_pages(const std::string& from, const std::string& to, size_t count) {
  QPDF doc;
  doc.processFile(from.c_str());
  auto pages = doc.getAllPages();
  std::set<QPDFObjGen> gone;
  for (size_t i = count; i < pages.size(); ++i) gone.insert(pages[i].getObjGen());
  auto root = doc.getRoot().getKey("/Pages");
  auto kids = QPDFObjectHandle::newArray();
  for (size_t i = 0; i < count; ++i) {
    pages[i].replaceKey("/Parent", root);
    kids.appendItem(pages[i]);
  }
  root.replaceKey("/Kids", kids);
  root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(count)));
  auto cut = [&](QPDFObjectHandle h) { return h.isIndirect() && gone.count(h.getObjGen()); };
  for (auto& o : doc.getAllObjects()) {
    if (o.isStream()) continue;
    if (o.isArray()) {
      for (int i = 0; i < o.getArrayNItems(); ++i)
        if (cut(o.getArrayItem(i))) o.setArrayItem(i, QPDFObjectHandle::newNull());
    } else if (o.isDictionary() && !gone.count(o.getObjGen())) {
      for (auto& k : o.getKeys()) {
        auto v = o.getKey(k);
        if (cut(v)) o.removeKey(k);
        if (v.isArray() && !v.isIndirect())
          for (int i = 0; i < v.getArrayNItems(); ++i)
            if (cut(v.getArrayItem(i))) v.setArrayItem(i, QPDFObjectHandle::newNull());
      }
    }
  }
  QPDFWriter w(doc, to.c_str());
  w.setStaticID(true);
  w.write();
}

// The inputs in `dir`: the manual's first 1000 pages, and twenty different 200-page cuts of it.
void make_inputs(const std::string& dir) {
  make_manual(dir);
  for (int i = 0; i < 20; ++i) {
    std::string pages = std::to_string(40 * i + 1) + "-" + std::to_string(40 * i + 200);
    int st = 0;
    std::string log = pelvaro::test::run_capture("qpdf --empty --pages " + dir + "/manual.pdf " + pages + " -- " + dir +
                                                     "/doc" + std::to_string(i) + ".pdf 2>&1",
                                                 &st);
    if (st != 0 && st != 3) {
      std::fprintf(stderr, "qpdf failed: %s\n", log.c_str());
      std::exit(1);
    }
  }
  first_pages(dir + "/manual.pdf", dir + "/thick.pdf", 1000);
}

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--make-inputs") {
    make_inputs(argv[2]);
    return 0;
  }
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  pelvaro::test::TempDir tmp;
  // A folder given as the second argument keeps the inputs (made once, a minute's work) for
  // later runs and for measuring the commands by hand.
  struct Dir {
    std::string path_;
    std::string path() const { return path_; }
    std::string file(const std::string& n) const { return path_ + "/" + n; }
  } dir{argc > 2 ? std::filesystem::absolute(argv[2]).string() : tmp.path()};
  const std::string invoke = PELVARO_INVOKE;
  std::filesystem::create_directories(dir.path());
  if (!std::filesystem::exists(dir.file("thick.pdf"))) run({"/proc/self/exe", "--make-inputs", dir.path()});

  std::vector<std::string> docs;
  uint64_t total = 0;
  for (int i = 0; i < 20; ++i) {
    docs.push_back(dir.file("doc" + std::to_string(i) + ".pdf"));
    total += file_size(docs.back());
  }
  std::string thick = dir.file("thick.pdf");
  auto [idle_ours, idle_qpdf] =
      compare(runs, {invoke, "--db", ":memory:", "cmd_get_tasks", "{}"}, {"qpdf", "--version"});
  base_ours = idle_ours.max_rss_kib;
  base_qpdf = idle_qpdf.max_rss_kib;
  std::printf("start-up peak: ours %.1f MiB, qpdf %.1f MiB\n", base_ours / 1024.0, base_qpdf / 1024.0);
  std::printf("inputs: 20 x 200 pages (%.1f MB in all); 1000 pages (%.1f MB); best of %d runs\n", total / 1e6,
              file_size(thick) / 1e6, runs);

  std::string merged = dir.file("merged.pdf");
  nlohmann::json merge_args = {{"files", docs}, {"outputPath", merged}};
  std::vector<std::string> q = {"qpdf", "--empty", "--pages"};
  q.insert(q.end(), docs.begin(), docs.end());
  q.push_back("--");
  q.push_back(dir.file("merged-qpdf.pdf"));
  auto [ours, theirs] = compare(runs, {invoke, "--db", ":memory:", "cmd_merge_pdfs", merge_args.dump()}, q);
  report("merge 20 x 200 pages", "wall at most 0.60, peak memory at most 1.00", ours, theirs);

  std::string out = dir.file("split"), qout = dir.file("split-qpdf");
  nlohmann::json split_args = {{"file", thick}, {"mode", "all_pages"}, {"outputDir", out}};
  auto [ours_split, theirs_split] =
      compare(runs, {invoke, "--db", ":memory:", "cmd_split_pdf", split_args.dump()},
              {"qpdf", "--split-pages", thick, qout + "/page-%d.pdf"}, {out, qout});
  report("split 1000 pages, one per page", "wall at most 0.80", ours_split, theirs_split);

  // A long real manual whose objects all live in object streams (Debian's r-doc-pdf): reading its
  // pages reads about the whole document, so what one load holds is what the peak is made of.
  // One run: each takes about twenty seconds.
  const std::string refman = "/usr/share/R/doc/manual/fullrefman.pdf";
  if (std::filesystem::exists(refman)) {
    std::string rout = dir.file("split-refman"), rqout = dir.file("split-refman-qpdf");
    nlohmann::json refman_args = {{"file", refman}, {"mode", "all_pages"}, {"outputDir", rout}};
    auto [ours_refman, theirs_refman] =
        compare(1, {invoke, "--db", ":memory:", "cmd_split_pdf", refman_args.dump()},
                {"qpdf", "--split-pages", refman, rqout + "/page-%d.pdf"}, {rout, rqout});
    report("split fullrefman.pdf (2415 pages), one per page", "wall at most 1.00, peak memory at most 2.00",
           ours_refman, theirs_refman);
  } else {
    std::printf("split fullrefman.pdf: skipped (install r-doc-pdf)\n");
  }
  return 0;
}
