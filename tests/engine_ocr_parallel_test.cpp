// Text recognition of a PDF on several processes: page groups, their bounds, the join in page
// order (equal to one process's result, with the real Tesseract), and one run's limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "engine/messages.h"
#include "engine/ocr.h"
#include "support/engine_support.h"
#include "support/pdf_fixtures.h"
#include "support/test_support.h"

using namespace pelvaro;
using namespace std::chrono_literals;
using engine::PageGroup;

namespace {

TEST(PageGroups, ConsecutiveNearEqualAndAMultipleOfTheProcesses) {
  using G = std::vector<PageGroup>;
  EXPECT_EQ(engine::page_groups(5, 1), (G{{0, 5}}));
  EXPECT_EQ(engine::page_groups(20, 1), (G{{0, 7}, {7, 7}, {14, 6}}));  // one process, one group after another
  EXPECT_EQ(engine::page_groups(3, 8), (G{{0, 1}, {1, 1}, {2, 1}}));
  EXPECT_EQ(engine::page_groups(10, 4), (G{{0, 3}, {3, 3}, {6, 2}, {8, 2}}));
  EXPECT_EQ(engine::page_groups(0, 4), G{});

  struct Case {
    int pages, processes, groups;
  } cases[] = {{40, 8, 8}, {262, 8, 40}, {65, 8, 16}, {64, 8, 8}, {1000, 2, 126}, {7, 2, 2}, {262, 1, 33}};
  for (auto& c : cases) {
    auto g = engine::page_groups(c.pages, c.processes);
    EXPECT_EQ(static_cast<int>(g.size()), c.groups) << c.pages << "/" << c.processes;
    int next = 0, smallest = c.pages, largest = 0;
    for (auto& p : g) {
      EXPECT_EQ(p.first, next);
      next += p.count;
      smallest = std::min(smallest, p.count);
      largest = std::max(largest, p.count);
    }
    EXPECT_EQ(next, c.pages);
    EXPECT_LE(largest, 8);
    EXPECT_LE(largest - smallest, 1);
  }
}

TEST(RecognitionProcesses, BoundedByCoresMemoryAndPages) {
  const uint64_t GiB = 1ull << 30;
  const double a4 = 2480.0 * 3508;  // 300 dpi
  struct Case {
    int pages;
    double pixels;
    int cores;
    uint64_t memory;
    int want;
  } cases[] = {
      {262, a4, 8, 16 * GiB, 8},   // cores
      {262, a4, 8, 1 * GiB, 2},    // memory: about 400 MB a process for an A4 page
      {262, 100e6, 8, 8 * GiB, 2}, // huge pages weigh more
      {3, a4, 8, 16 * GiB, 3},     // pages
      {262, a4, 8, 0, 1},          // always at least one
      {262, a4, 0, 16 * GiB, 1},
  };
  for (auto& c : cases)
    EXPECT_EQ(engine::recognition_processes(c.pages, c.pixels, c.cores, c.memory), c.want)
        << c.pages << " " << c.cores << " " << c.memory;
}

// Sets the number of recognition processes (and the run's limit) for one test.
class OcrProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    test::prepare_engine_env();
    saved = engine::limits();
    if (const char* t = std::getenv("TMPDIR")) saved_tmp = t;
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
  }
  void TearDown() override {
    engine::limits() = saved;
    if (saved_tmp) ::setenv("TMPDIR", saved_tmp->c_str(), 1);
    else ::unsetenv("TMPDIR");
    // Every run removes its rendered pages, whatever its end.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  }
  std::expected<std::string, std::string> ocr(const std::string& file, const std::string& format,
                                              const std::string& base, int processes,
                                              const std::optional<std::string>& tess = std::nullopt) {
    engine::limits().ocr_processes = processes;
    return engine::run_ocr(file, "eng", format, base, tess, engine::SearchSetup::native());
  }
  engine::Limits saved;
  std::optional<std::string> saved_tmp;
  test::TempDir dir, tmp;
};

TEST_F(OcrProcesses, ParallelRunReadsWhatOneProcessReadsInPageOrder) {
  const std::vector<std::string> words{"Amber harbour lantern", "Birch valley meadow", "Copper river signal",
                                       "Delta orchard window", "Ember summit garden"};
  auto text = test::make_text_pdf(dir.path(), "source", words);
  std::filesystem::create_directory(dir.file("pages"));
  auto jpegs = test::render_pages(text, 300, dir.file("pages"));
  const std::string scan = dir.file("scan.pdf");
  test::make_image_pdf(jpegs, 300, scan);

  // One Tesseract over the five pages, and three processes over groups of two, two and one.
  auto serial_txt = ocr(scan, "txt", dir.file("serial"), 1);
  auto parallel_txt = ocr(scan, "txt", dir.file("parallel"), 3);
  ASSERT_TRUE(serial_txt) << serial_txt.error();
  ASSERT_TRUE(parallel_txt) << parallel_txt.error();
  const std::string serial = test::read_file(*serial_txt);
  EXPECT_EQ(test::read_file(*parallel_txt), serial);
  size_t at = 0;
  for (auto& w : words) {
    size_t p = serial.find(w, at);
    EXPECT_NE(p, std::string::npos) << w;
    at = p == std::string::npos ? at : p;
  }
  EXPECT_EQ(std::count(serial.begin(), serial.end(), '\f'), 4);  // Tesseract's page separators

  auto serial_pdf = ocr(scan, "searchable_pdf", dir.file("serial"), 1);
  auto parallel_pdf = ocr(scan, "searchable_pdf", dir.file("parallel"), 3);
  ASSERT_TRUE(serial_pdf) << serial_pdf.error();
  ASSERT_TRUE(parallel_pdf) << parallel_pdf.error();
  auto serial_pages = test::page_texts(*serial_pdf);
  EXPECT_EQ(test::page_texts(*parallel_pdf), serial_pages);
  ASSERT_EQ(serial_pages.size(), words.size());
  for (size_t i = 0; i < words.size(); ++i)
    EXPECT_NE(test::squash(serial_pages[i]).find(words[i]), std::string::npos) << i << ": " << serial_pages[i];
}

// A stand-in Tesseract that records each start and hangs with a child of its own, or fails for
// the group that holds page 1 when told to.
class StandInGroups : public OcrProcesses {
 protected:
  void SetUp() override {
    OcrProcesses::SetUp();
    fake = test::write_fake_engine(
        dir.path(), "tesseract",
        "case \"$1\" in\n"
        "  --version) echo 'tesseract 5.3.0'; exit 0 ;;\n"
        "  --list-langs) printf 'List of available languages in \"/x/\" (1):\\neng\\n'; exit 0 ;;\n"
        "esac\n"
        "echo \"$1\" >> '" + dir.file("started") + "'\n"
        "if [ -e '" + dir.file("fail-first") + "' ] && grep -q page-000001.png \"$1\"; then exit 1; fi\n"
        "sleep 300 &\n"
        "echo $! >> '" + dir.file("children") + "'\n"
        "wait");
  }
  int starts() {
    std::istringstream in(test::read_file(dir.file("started")));
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  void expect_children_gone() {
    std::istringstream in(test::read_file(dir.file("children")));
    for (pid_t pid; in >> pid;) {
      bool gone = false;
      for (int i = 0; i < 500 && !gone; ++i) {
        std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
        auto close = stat.rfind(')');
        gone = close == std::string::npos || stat[close + 2] == 'Z';
        if (!gone) std::this_thread::sleep_for(10ms);
      }
      EXPECT_TRUE(gone) << pid;
    }
  }
  std::string fake;
};

TEST_F(StandInGroups, AFailingGroupEndsTheOthers) {
  test::make_pdf(dir.file("doc.pdf"), {.pages = 8, .width = 72, .height = 72});
  test::write_file(dir.file("fail-first"), "");
  engine::limits().run = 10min;
  auto start = std::chrono::steady_clock::now();
  auto r = ocr(dir.file("doc.pdf"), "searchable_pdf", dir.file("doc_ocr"), 2, fake);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), engine::ocr_exit_code_text());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2min);  // not the other group's hang
  expect_children_gone();
  EXPECT_FALSE(test::file_exists(dir.file("doc_ocr.pdf")));
}

TEST_F(StandInGroups, TheTimeLimitCoversTheWholeRun) {
  // Two processes, four groups: at the limit the first two are killed and no group starts after.
  test::make_pdf(dir.file("doc.pdf"), {.pages = 32, .width = 72, .height = 72});
  ASSERT_EQ(engine::page_groups(32, 2).size(), 4u);
  engine::limits().run = 1500ms;
  auto r = ocr(dir.file("doc.pdf"), "txt", dir.file("doc_ocr"), 2, fake);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), engine::ocr_exit_code_text());
  EXPECT_LE(starts(), 2);
  expect_children_gone();
}

// A new process draws its first pages on every thread at once, where poppler makes what all its
// drawings share: each run ends with the recognition's answer, never by a signal or a report of
// the memory checkers.
TEST_F(StandInGroups, FreshProcessesDrawTheirFirstPagesOnSeveralThreads) {
  test::make_pdf(dir.file("doc.pdf"), {.pages = 8, .width = 144, .height = 144});
  const std::string failing = test::write_fake_engine(
      dir.path(), "tesseract-fails",
      "case \"$1\" in\n"
      "  --version) echo 'tesseract 5.3.0'; exit 0 ;;\n"
      "  --list-langs) printf 'List of available languages in \"/x/\" (1):\\neng\\n'; exit 0 ;;\n"
      "esac\n"
      "exit 1");
  const json args{{"file", dir.file("doc.pdf")}, {"language", "eng"}, {"format", "txt"},
                  {"outputBase", dir.file("doc_ocr")}, {"tessCustom", failing}};
  const std::string cmd = "env LOCALAPPDATA=" + test::sh_quote(dir.path()) + " " + test::sh_quote(PELVARO_INVOKE) +
                          " --db :memory: cmd_run_ocr " + test::sh_quote(args.dump()) + " 2>&1";
  for (int run = 0; run < 12; ++run) {
    int status = -1;
    std::string out = test::run_capture(cmd, &status);
    ASSERT_EQ(status, 1) << "run " << run << "\n" << out;
    ASSERT_EQ(out, engine::ocr_exit_code_text()) << "run " << run;
  }
}

}  // namespace
