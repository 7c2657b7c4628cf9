// Failures the suites cannot make in process.
//
// A few kilobytes that inflate to gigabytes: merge, split and page organisation copy streams as
// they are, and split reads page content for the names it uses as it is decoded, so they run in
// little memory. The commands run as the command
// runner in a child process under an address-space limit, so a regression fails instead of
// swamping the machine; the peak resident memory of the children is then read back.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include "support/pdf_pages_calls.h"

namespace pelvaro::test {
namespace {

TEST(DecompressionBomb, OperationsStayInBoundedMemory) {
  TempDir dir;
  std::string bomb = dir.file("bomb.pdf");
  std::string out = dir.file("out");
  json organize = json::array({json{{"originalPage", 1}, {"rotation", 90}, {"deleted", false}},
                               json{{"originalPage", 1}, {"rotation", 0}, {"deleted", false}}});
  struct Call {
    std::string cmd;
    json args;
    std::string output;
    int pages;
  } calls[] = {
      {"cmd_get_pdf_info", {{"path", bomb}}, "", 0},
      {"cmd_merge_pdfs", {{"files", {bomb, bomb, bomb}}, {"outputPath", out + "/merged.pdf"}}, out + "/merged.pdf", 3},
      {"cmd_split_pdf", {{"file", bomb}, {"mode", "all_pages"}, {"outputDir", out}}, out + "/bomb_page_001.pdf", 1},
      {"cmd_organize_pdf", {{"file", bomb}, {"instructions", organize}, {"outputPath", out + "/org.pdf"}},
       out + "/org.pdf", 2},
  };
  // Content of white space, of one endless comment, of one endless string.
  for (char fill : {'\0', '%', '('}) {
    SCOPED_TRACE(std::string("content of ") + (fill ? std::string(1, fill) : "NUL"));
    make_decompression_bomb(bomb, 4ull << 30, fill);
    struct stat st{};
    ASSERT_EQ(::stat(bomb.c_str(), &st), 0);
    ASSERT_LT(st.st_size, 64 * 1024);
    for (auto& c : calls) {
      SCOPED_TRACE(c.cmd);
      int status = -1;
      std::string cmd = "ulimit -v 1048576; exec " + sh_quote(PELVARO_INVOKE) + " --db :memory: " + c.cmd + " " +
                        sh_quote(c.args.dump());
      std::string answer = run_capture("bash -c " + sh_quote(cmd), &status);
      EXPECT_EQ(status, 0) << answer;
      if (!c.output.empty()) {
        EXPECT_EQ(pdfinfo(c.output).pages, c.pages);
      }
    }
  }
  struct rusage ru{};
  ::getrusage(RUSAGE_CHILDREN, &ru);
  EXPECT_LT(ru.ru_maxrss, 128 * 1024) << "peak resident memory of a child in KiB";
}

// A save that fails part-way (the file-size limit makes the writer's writes fail) leaves an input
// that is also the output exactly as it was, and no temporary file behind.
TEST(FailedSave, InputNamedAsOutputIsUnchanged) {
  TempDir dir;
  std::string in = dir.file("in.pdf"), other = dir.file("other.pdf");
  make_pdf(in, {.pages = 3, .padding = 30000});
  make_pdf(other, {.pages = 1});
  const std::string before = read_file(in);
  ASSERT_GT(before.size(), 64u * 1024);
  json pages = json::array();
  for (int n : {3, 2, 1}) pages.push_back({{"originalPage", n}, {"rotation", 90}, {"deleted", false}});
  struct Call {
    std::string cmd;
    json args;
    std::string prefix;
  } calls[] = {
      {"cmd_organize_pdf", {{"file", in}, {"instructions", pages}, {"outputPath", in}}, "Lỗi lưu file: "},
      {"cmd_merge_pdfs", {{"files", {in}}, {"outputPath", in}}, "Lỗi lưu PDF: "},
      {"cmd_merge_pdfs", {{"files", {in, other}}, {"outputPath", in}}, "Không thể lưu file gộp: "},
  };
  for (auto& c : calls) {
    SCOPED_TRACE(c.args.dump());
    int status = -1;
    std::string cmd = "trap '' XFSZ; ulimit -f 32; exec " + sh_quote(PELVARO_INVOKE) + " --db :memory: " + c.cmd + " " +
                      sh_quote(c.args.dump());
    std::string answer = run_capture("bash -c " + sh_quote(cmd), &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(answer.rfind(c.prefix, 0), 0u) << answer;
    EXPECT_GT(answer.size(), c.prefix.size() + 2) << answer;
    EXPECT_TRUE(read_file(in) == before);
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"in.pdf", "other.pdf"}));
  }
}

}  // namespace
}  // namespace pelvaro::test
