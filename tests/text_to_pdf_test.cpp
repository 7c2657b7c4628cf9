/*
 * Checks the plain-text-to-PDF converter and two inline commands. split_lines and
 * escape_pdf_string are checked against tables of strings. The converter tests write input into a
 * TempDir, run text_to_pdf, then reopen the result with qpdf through load, which also asserts the
 * page setup that every output shares. The Invoker tests call commands by name with JSON arguments
 * and check the kind and body of each answer, putting a script named xdg-open first on PATH to see
 * how the explorer command is started.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/Buffer.hh>

#include <sys/stat.h>
#include <unistd.h>

#include "lib/text_to_pdf.h"
#include "support/test_support.h"

using namespace pelvaro;
using namespace pelvaro::test;

namespace {

// Holds what load reads back: each page's raw content stream in page order, the header version,
// and the page count (-1 until read).
struct Loaded {
  std::vector<std::string> contents;
  std::string version;
  int pages = -1;
};

// Also checks on every page the A4 MediaBox, Helvetica under /F1 and an unfiltered content stream,
// so getRawStreamData returns the bytes exactly as written.
Loaded load(const std::string& path) {
  QPDF q;
  q.processFile(path.c_str());
  Loaded l;
  l.version = q.getPDFVersion();
  auto root = q.getRoot().getKey("/Pages");
  // The count comes from the page tree's /Count entry, so a document without pages reports 0.
  l.pages = root.getKey("/Count").getIntValueAsInt();
  for (QPDFObjectHandle p : q.getAllPages()) {
    auto c = p.getKey("/Contents");
    auto buf = c.getRawStreamData();
    l.contents.emplace_back(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
    EXPECT_EQ(p.getKey("/MediaBox").unparse(), "[ 0 0 595.28 841.89 ]");
    EXPECT_EQ(p.getKey("/Resources").getKey("/Font").getKey("/F1").getKey("/BaseFont").getName(), "/Helvetica");
    EXPECT_FALSE(c.getDict().hasKey("/Filter"));
  }
  return l;
}

std::string lines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

}  // namespace

TEST(TextToPdf, SplitsLinesOnLfWithOneCrRemoved) {
  using V = std::vector<std::string>;
  // Lines split at LF, one CR right before an LF is dropped, a lone CR stays, and a final LF adds
  // no empty line; "a\r\r\n" keeps one CR, and "\n\n" gives two empty lines.
  struct Case { std::string text; V want; } cases[] = {
      {"a\r\nb", V{"a", "b"}},   {"a\nb", V{"a", "b"}},       {"a\nb\n", V{"a", "b"}},
      {"a\rb", V{"a\rb"}},        {"\n\n", V{"", ""}},         {"", V{}},
      {"\n", V{""}},              {"a\r", V{"a\r"}},           {"a\r\r\n", V{"a\r"}},
  };
  for (auto& c : cases) EXPECT_EQ(split_lines(c.text), c.want);
}

TEST(TextToPdf, EscapesBackslashFirstThenParentheses) {
  // Backslashes are escaped before parentheses, or the backslashes added for "(" would be doubled;
  // tabs and UTF-8 bytes pass through unchanged.
  EXPECT_EQ(escape_pdf_string("a(b)\\c"), "a\\(b\\)\\\\c");
  EXPECT_EQ(escape_pdf_string("\t\xC3\xA1"), "\t\xC3\xA1");
}

TEST(TextToPdf, FortyFiveLinesToAPage) {
  TempDir dir;
  // A page holds 45 lines, so 46 lines need a second page and 91 lines a third.
  struct Case { int lines; int pages; } cases[] = {{45, 1}, {46, 2}, {90, 2}, {91, 3}};
  for (auto& c : cases) {
    write_file(dir.file("in.txt"), lines(c.lines));
    auto r = text_to_pdf(dir.file("in.txt"), dir.file("out.pdf"));
    ASSERT_TRUE(r) << r.error();
    auto l = load(dir.file("out.pdf"));
    EXPECT_EQ(l.pages, c.pages) << c.lines;
    EXPECT_EQ(l.version, "1.5");
  }
}

TEST(TextToPdf, ContentStreamIsTheTemplate) {
  TempDir dir;
  write_file(dir.file("in.txt"), "a(b)\\c\r\n\n\tTab\n");
  ASSERT_TRUE(text_to_pdf(dir.file("in.txt"), dir.file("out.pdf")));
  auto l = load(dir.file("out.pdf"));
  ASSERT_EQ(l.contents.size(), 1u);
  // The text starts at 50,780 with 14-point leading, and each line is shown with the ' operator,
  // which moves down a line first; the blank line becomes "()" and the CR before LF is gone.
  EXPECT_EQ(l.contents[0],
            "BT\n/F1 11 Tf\n1 0 0 1 50 780 Tm\n14 TL\n(a\\(b\\)\\\\c) '\n() '\n(\tTab) '\nET\n");
  EXPECT_EQ(std::string("BT\n/F1 11 Tf\n1 0 0 1 50 780 Tm\n14 TL\n").size(), 37u);
}

// Empty input still succeeds, returns the output path and writes a PDF with zero pages.
TEST(TextToPdf, EmptyFileGivesADocumentWithoutPages) {
  TempDir dir;
  write_file(dir.file("in.txt"), "");
  auto r = text_to_pdf(dir.file("in.txt"), dir.file("out.pdf"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, dir.file("out.pdf"));
  EXPECT_EQ(load(dir.file("out.pdf")).pages, 0);
}

// The output may overwrite its own input, and missing parent folders of the output are created.
TEST(TextToPdf, OutputMayBeTheInputAndFoldersAreCreated) {
  TempDir dir;
  write_file(dir.file("same.txt"), "x\n");
  ASSERT_TRUE(text_to_pdf(dir.file("same.txt"), dir.file("same.txt")));
  EXPECT_EQ(load(dir.file("same.txt")).pages, 1);
  write_file(dir.file("in.txt"), "x\n");
  ASSERT_TRUE(text_to_pdf(dir.file("in.txt"), dir.file("new/sub/out.pdf")));
  EXPECT_EQ(load(dir.file("new/sub/out.pdf")).pages, 1);
}

TEST(TextToPdf, FailuresNameTheCauseAndLeaveNothingBehind) {
  TempDir dir;
  // The byte 0xC3 followed by "(" is not valid UTF-8, so reading fails even though the first line
  // is fine.
  write_file(dir.file("bad.txt"), "ok\n\xC3\x28");
  write_file(dir.file("in.txt"), "x\n");
  // A plain file named blocker cannot hold "blocker/o.pdf", which gives the "Not a directory" save
  // error.
  write_file(dir.file("blocker"), "");
  struct Case { std::string in, out, want; } cases[] = {
      {dir.file("missing.txt"), dir.file("o.pdf"), "Không thể đọc file văn bản: No such file or directory (os error 2)"},
      {dir.path(), dir.file("o.pdf"), "Không thể đọc file văn bản: Is a directory (os error 21)"},
      {dir.file("bad.txt"), dir.file("o.pdf"), "Không thể đọc file văn bản: stream did not contain valid UTF-8"},
      {dir.file("in.txt"), dir.file("blocker/o.pdf"), "Lỗi lưu PDF: Not a directory (os error 20)"},
  };
  for (auto& c : cases) {
    auto r = text_to_pdf(c.in, c.out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
  }
  // Only the three inputs remain, so no failed call left an output file behind.
  EXPECT_EQ(run_capture("ls -A " + dir.path()), "bad.txt\nblocker\nin.txt\n");
}

TEST(InlineCommands, ReadFileBytes) {
  TempDir dir;
  Invoker inv;
  write_file(dir.file("empty"), "");
  std::string bin("\0\x01\xff%PDF", 7);
  write_file(dir.file("bin"), bin);
  // Bytes answers return the file unchanged, NUL and 0xff included; errors come back as text
  // naming the path.
  auto r = inv.call("cmd_read_file_bytes", json{{"path", dir.file("empty")}});
  EXPECT_EQ(r.kind, Answer::Kind::Bytes);
  EXPECT_EQ(r.body, "");
  r = inv.call("cmd_read_file_bytes", json{{"path", dir.file("bin")}});
  EXPECT_EQ(r.kind, Answer::Kind::Bytes);
  EXPECT_EQ(r.body, bin);
  r = inv.call("cmd_read_file_bytes", json{{"path", dir.path()}});
  EXPECT_EQ(r.body, "Không thể đọc tệp " + dir.path() + ": Is a directory (os error 21)");
  r = inv.call("cmd_read_file_bytes", json{{"path", dir.file("nope")}});
  EXPECT_EQ(r.body, "Không thể đọc tệp " + dir.file("nope") + ": No such file or directory (os error 2)");
}

TEST(InlineCommands, OpenInExplorerRefusesPathsThatDoNotExist) {
  Invoker inv;
  EXPECT_EQ(inv.call("cmd_open_in_explorer", R"({"path":""})").body, "Đường dẫn không tồn tại: ");
  EXPECT_EQ(inv.call("cmd_open_in_explorer", R"({"path":"/no/such/x y.pdf"})").body,
            "Đường dẫn không tồn tại: /no/such/x y.pdf");
}

TEST(InlineCommands, OpenInExplorerStartsTheFileManagerWithoutWaiting) {
  TempDir dir;
  // A stand-in file manager that records its arguments, then lingers.
  std::string log = dir.file("args.log");
  // The script writes to a temporary file and renames it, so wait_log never reads a half-written
  // log; the sleep keeps it running after the log appears.
  write_file(dir.file("xdg-open"), "#!/bin/sh\nprintf '%s|' \"$@\" > '" + log + ".tmp'; mv '" + log + ".tmp' '" + log +
                                       "'\nsleep 1\n");
  ::chmod(dir.file("xdg-open").c_str(), 0755);
  ::mkdir(dir.file("my folder").c_str(), 0755);
  write_file(dir.file("my folder/a b.pdf"), "x");
  std::string old_path = ::getenv("PATH");
  const char* old_bus = ::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string saved_bus = old_bus ? old_bus : "";
  ::setenv("PATH", (dir.path() + ":" + old_path).c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  Invoker inv;
  // Polls for up to about 2 seconds (200 × 10 ms), then reads and deletes the log so the next call
  // starts fresh.
  auto wait_log = [&] {
    for (int i = 0; i < 200 && !file_exists(log); ++i) ::usleep(10000);
    std::string s = read_file(log);
    ::unlink(log.c_str());
    return s;
  };
  auto r = inv.call("cmd_open_in_explorer", json{{"path", dir.file("my folder/a b.pdf")}});
  EXPECT_EQ(r.body, "null");
  // For a file, its containing folder is opened; for a folder, the folder itself, passed as one
  // argument despite the spaces.
  EXPECT_EQ(wait_log(), dir.file("my folder") + "|");
  r = inv.call("cmd_open_in_explorer", json{{"path", dir.file("my folder")}});
  EXPECT_EQ(r.body, "null");
  EXPECT_EQ(wait_log(), dir.file("my folder") + "|");

  ::setenv("PATH", dir.file("empty-bin").c_str(), 1);  // no file manager at all
  // With no xdg-open reachable on PATH, the error text from starting it becomes the body.
  r = inv.call("cmd_open_in_explorer", json{{"path", dir.path()}});
  EXPECT_EQ(r.body, "No such file or directory (os error 2)");
  ::setenv("PATH", old_path.c_str(), 1);
  // The bus variable is restored only if it was set before the test.
  if (old_bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus.c_str(), 1);
}
