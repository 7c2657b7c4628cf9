// Hostile inputs through the dispatcher and the command runner: every one is an answer, none
// ends the process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "db/database.h"
#include "support/pdf_fixtures.h"
#include "support/test_support.h"

using namespace pelvaro;
using namespace pelvaro::test;

namespace {

std::string invoke_line(const std::string& args) {
  return "env -u LOCALAPPDATA -u XDG_DATA_HOME " + sh_quote(PELVARO_INVOKE) + " " + args;
}

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A sparse file far larger than memory; false where the file system cannot hold one.
bool make_sparse(const std::string& path, off_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, size) == 0;
  ::close(fd);
  return ok;
}

void store_settings_text(sqlite3* db, const std::string& text) {
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO settings (key, value) VALUES ('app_settings', ?1)", -1, &st,
                               nullptr),
            SQLITE_OK);
  sqlite3_bind_text(st, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
  sqlite3_finalize(st);
}

}  // namespace

TEST(HostileInputs, HugeFilesAreTheCommandsReadError) {
  TempDir dir;
  std::string huge = dir.file("huge.txt");
  if (!make_sparse(huge, off_t(2) << 40)) GTEST_SKIP() << "no 2 TB sparse file on this file system";
  Invoker inv;
  const std::string enomem = "Cannot allocate memory (os error 12)";
  EXPECT_EQ(inv.call("cmd_read_file_bytes", json{{"path", huge}}).body, "Không thể đọc tệp " + huge + ": " + enomem);
  auto r = inv.call("cmd_text_to_pdf", json{{"textFile", huge}, {"outputPath", dir.file("out.pdf")}});
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.body, "Không thể đọc file văn bản: " + enomem);
  EXPECT_FALSE(file_exists(dir.file("out.pdf")));
}

TEST(HostileInputs, PathsHoldingNulAreRefusedWithTheCommandsText) {
  TempDir dir;
  // The part before the NUL names real files: reading them would be the fault.
  write_file(dir.file("notes.txt"), "secret");
  make_pdf(dir.file("a.pdf"));
  make_pdf(dir.file("b.pdf"));
  const std::string nul("\0", 1);
  const std::string cause = "path contains a NUL character";
  const std::string txt = dir.file("notes.txt") + nul + ".pdf";
  const std::string pdf = dir.file("a.pdf") + nul + "x";
  const std::string out = dir.file("out.pdf") + nul + "x";  // must not write out.pdf
  const std::string a = dir.file("a.pdf"), b = dir.file("b.pdf"), o = dir.file("o.pdf");
  struct Case {
    const char* cmd;
    json args;
    std::string want;  // empty: any error text
  } cases[] = {
      {"cmd_read_file_bytes", {{"path", txt}}, "Không thể đọc tệp " + txt + ": " + cause},
      {"cmd_open_in_explorer", {{"path", dir.path() + nul + "x"}}, "Đường dẫn không tồn tại: " + dir.path() + nul + "x"},
      {"cmd_text_to_pdf", {{"textFile", txt}, {"outputPath", o}}, "Không thể đọc file văn bản: " + cause},
      {"cmd_text_to_pdf", {{"textFile", dir.file("notes.txt")}, {"outputPath", out}}, "Lỗi lưu PDF: " + cause},
      {"cmd_get_pdf_info", {{"path", pdf}}, "File không tồn tại: " + pdf},
      {"cmd_merge_pdfs", {{"files", {pdf}}, {"outputPath", o}}, "Lỗi tải PDF: " + cause},
      {"cmd_merge_pdfs", {{"files", {a, pdf}}, {"outputPath", o}}, "Lỗi mở file '" + pdf + "': " + cause},
      {"cmd_merge_pdfs", {{"files", {a, b}}, {"outputPath", out}}, "Không thể lưu file gộp: " + cause},
      {"cmd_split_pdf", {{"file", pdf}, {"mode", "all"}, {"outputDir", dir.path()}}, "Lỗi tải PDF: " + cause},
      {"cmd_split_pdf", {{"file", a}, {"mode", "all"}, {"outputDir", dir.file("parts") + nul}},
       "Lỗi tạo thư mục đầu ra: " + cause},
      {"cmd_organize_pdf", {{"file", a}, {"instructions", json::array()}, {"outputPath", out}}, "Lỗi lưu file: " + cause},
      {"cmd_compress_pdf", {{"file", pdf}, {"level", "low"}, {"stripMetadata", false}, {"outputPath", o}},
       "Không đọc được kích thước file gốc: " + cause},
      {"cmd_watermark_pdf",
       {{"file", pdf}, {"watermarkText", "X"}, {"opacity", 0.3}, {"rotation", 45}, {"size", 40}, {"pageNumbers", false},
        {"outputPath", o}},
       "Lỗi tải PDF: " + cause},
      {"cmd_edit_metadata", {{"file", a}, {"title", "T"}, {"stripAll", false}, {"outputPath", out}}, "Lỗi lưu PDF: " + cause},
      {"cmd_pdf_to_text", {{"file", pdf}, {"outputPath", dir.file("o.txt")}}, "Lỗi mở PDF: " + cause},
      {"cmd_images_to_pdf",
       {{"images", {pdf}}, {"pageSize", "A4"}, {"orientation", "auto"}, {"marginMm", 10}, {"centerImage", true},
        {"outputPath", o}},
       "Ảnh không tồn tại: " + pdf},
      {"cmd_convert_office_to_pdf", {{"file", txt}, {"outputDir", dir.path()}}, ""},
      {"cmd_convert_pdf_to_office", {{"file", pdf}, {"format", "docx"}, {"outputDir", dir.path()}}, ""},
      {"cmd_run_ocr", {{"file", pdf}, {"language", "eng"}, {"format", "txt"}, {"outputBase", dir.file("ocr")}}, ""},
  };
  Invoker inv;
  for (auto& c : cases) {
    auto r = inv.call(c.cmd, c.args);
    EXPECT_FALSE(r.ok()) << c.cmd << " " << c.args.dump();
    if (!c.want.empty()) {
      EXPECT_EQ(r.body, c.want) << c.cmd << " " << c.args.dump();
    }
  }
  EXPECT_FALSE(file_exists(dir.file("out.pdf")));
  EXPECT_FALSE(file_exists(dir.file("o.pdf")));
  EXPECT_FALSE(file_exists(dir.file("parts")));
  // A custom engine path holding NUL names no program: the status still answers.
  EXPECT_TRUE(inv.call("cmd_get_engine_status", json{{"loCustom", "/usr/bin/soffice" + nul + "x"}}).ok());
}

TEST(HostileInputs, DeepJsonIsRefusedWhereverItComesFrom) {
  TempDir dir;
  const std::string db = dir.file("t.db");
  const std::string too_deep = nested(100000);
  {
    Invoker inv(db);
    // A row written by another program: refused on every read, never parsed recursively.
    store_settings_text(inv.state().conn.get(), too_deep);
    auto r = inv.call("cmd_get_settings", "{}");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.body, json_too_deep_text());
    // The deepest value the page can send goes in and out unchanged.
    store_settings_text(inv.state().conn.get(), nested(kMaxJsonDepth));
    EXPECT_EQ(inv.call("cmd_get_settings", "{}").body, nested(kMaxJsonDepth));
    store_settings_text(inv.state().conn.get(), too_deep);
  }
  int status = -1;
  // The command runner at start-up reads the same row: an error answer, exit 1.
  EXPECT_EQ(run_capture(invoke_line("--db " + sh_quote(db) + " cmd_get_settings"), &status), json_too_deep_text());
  EXPECT_EQ(status, 1);
  // Deep arguments on the command line (one argument holds at most 128 KiB): refused before any parse.
  write_file(dir.file("deep.json"), "{\"settings\":" + nested(60000) + "}");
  run_capture(invoke_line("--db " + sh_quote(db) + " cmd_save_settings \"$(cat " + sh_quote(dir.file("deep.json")) +
                          ")\" 2>/dev/null"),
              &status);
  EXPECT_EQ(status, 2);

  // Batch lines: a refused line is answered and the next one still runs. The arguments may nest
  // as deep as an IPC payload, no deeper.
  auto save_line = [](const std::string& v) {
    return "{\"cmd\":\"cmd_save_settings\",\"args\":{\"settings\":" + v + "}}\n";
  };
  std::string input = save_line(too_deep) + save_line(nested(kMaxJsonDepth)) + save_line(nested(kMaxJsonDepth - 1)) +
                      "{\"cmd\":\"cmd_get_settings\"}\n";
  write_file(dir.file("in.jsonl"), input);
  std::string out = run_capture(
      invoke_line("--db " + sh_quote(db) + " --batch < " + sh_quote(dir.file("in.jsonl"))), &status);
  EXPECT_EQ(status, 0);
  const std::string refused = "{\"err\":" + json(json_too_deep_text()).dump() + "}\n";
  EXPECT_EQ(out, refused + refused + "{\"ok\":null}\n{\"ok\":" + nested(kMaxJsonDepth - 1) + "}\n");
}

TEST(HostileInputs, BatchAnswersAreTheSingleCommandsText) {
  TempDir dir;
  make_pdf(dir.file("a.pdf"), PdfLayout{.pages = 2, .info = {{"/Title", "Report"}}});
  const std::string db = "--db " + sh_quote(dir.file("t.db")) + " ";
  // Records keep their declared field order (path, name, size ... in the information record).
  const std::pair<std::string, json> calls[] = {
      {"cmd_get_pdf_info", {{"path", dir.file("a.pdf")}}},
      {"cmd_get_engine_status", json::object()},
      {"cmd_save_task",
       {{"task",
         {{"id", "t1"}, {"toolId", "merge"}, {"toolName", "Gộp"}, {"inputFiles", {"a"}}, {"outputFiles", {"b"}},
          {"status", "completed"}, {"progress", 100}, {"startedAt", "09:00:00"}, {"finishedAt", nullptr},
          {"errorMessage", nullptr}, {"inputSize", 1}, {"outputSize", 2}}}}},
      {"cmd_get_tasks", json::object()},
  };
  std::string input, want;
  for (auto& [cmd, args] : calls) {
    int status = -1;
    std::string single = run_capture(invoke_line(db + cmd + " " + sh_quote(args.dump())), &status);
    ASSERT_EQ(status, 0) << cmd << ": " << single;
    input += json{{"cmd", cmd}, {"args", args}}.dump() + "\n";
    // The task is saved twice (once here, once in the batch): same id, one row.
    want += "{\"ok\":" + single + "}\n";
  }
  EXPECT_NE(want.find("{\"ok\":{\"path\":"), std::string::npos);
  write_file(dir.file("in.jsonl"), input);
  EXPECT_EQ(run_capture(invoke_line(db + "--batch < " + sh_quote(dir.file("in.jsonl")))), want);
}
