// Merge and split against the qpdf command line on the same files, in the same run.
//
//   cmake --build build --target bench_pdf_pages && build/bench_pdf_pages [runs]
//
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

void report(const char* job, const Measure& ours, const Measure& qpdf) {
  std::printf("%s\n  ours: wall %.3f s, cpu %.3f s, peak %.1f MiB (%.1f above its start-up)\n"
              "  qpdf: wall %.3f s, cpu %.3f s, peak %.1f MiB (%.1f above its start-up)\n"
              "  ratios ours/qpdf: wall %.2f, cpu %.2f, peak memory %.2f (above start-up %.2f)\n",
              job, ours.seconds, ours.cpu, ours.max_rss_kib / 1024.0, (ours.max_rss_kib - base_ours) / 1024.0,
              qpdf.seconds, qpdf.cpu, qpdf.max_rss_kib / 1024.0, (qpdf.max_rss_kib - base_qpdf) / 1024.0,
              ours.seconds / qpdf.seconds, ours.cpu / qpdf.cpu, double(ours.max_rss_kib) / double(qpdf.max_rss_kib),
              double(ours.max_rss_kib - base_ours) / double(qpdf.max_rss_kib - base_qpdf));
}

uint64_t file_size(const std::string& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

// Writes the inputs into `dir`. Runs in a process of its own: a spawned child's peak resident
// memory counts its parent's before the exec, so the measuring process stays small.
void make_inputs(const std::string& dir) {
  // Twenty different documents of 200 pages, about 5 KB and ten objects a page (a 1.1 MB manual
  // of 236 pages is about 4.7 KB a page), half of them with nested page trees.
  for (int i = 0; i < 20; ++i)
    pelvaro::test::make_pdf(dir + "/doc" + std::to_string(i) + ".pdf",
                            {.pages = 200,
                             .text = "Document " + std::to_string(i) + " page {n}",
                             .nest_group = i % 2 ? 10 : 0,
                             .object_streams = i % 3 == 0,
                             .padding = 4000,
                             .xobjects_per_page = 8});
  pelvaro::test::make_pdf(dir + "/thick.pdf",
                          {.pages = 1000, .text = "Thick page {n}", .padding = 4000, .xobjects_per_page = 8});
}

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--make-inputs") {
    make_inputs(argv[2]);
    return 0;
  }
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  pelvaro::test::TempDir dir;
  const std::string invoke = PELVARO_INVOKE;
  run({"/proc/self/exe", "--make-inputs", dir.path()});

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
  report("merge 20 x 200 pages", ours, theirs);

  std::string out = dir.file("split"), qout = dir.file("split-qpdf");
  nlohmann::json split_args = {{"file", thick}, {"mode", "all_pages"}, {"outputDir", out}};
  auto [ours_split, theirs_split] =
      compare(runs, {invoke, "--db", ":memory:", "cmd_split_pdf", split_args.dump()},
              {"qpdf", "--split-pages", thick, qout + "/page-%d.pdf"}, {out, qout});
  report("split 1000 pages, one per page", ours_split, theirs_split);
  return 0;
}
