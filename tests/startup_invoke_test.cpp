// Start-up's database steps and the command runner's contract, as separate processes.
#include <gtest/gtest.h>

#include "db/database.h"
#include "support/test_support.h"

using namespace pelvaro;
using namespace pelvaro::test;

namespace {

std::string invoke_cmd(const std::string& env, const std::string& args) {
  // Both data-folder variables are unset first, so only the variables in env decide where the
  // database goes. args is appended unquoted, so callers quote their parts themselves.
  return "env -u LOCALAPPDATA -u XDG_DATA_HOME " + env + " " + sh_quote(PELVARO_INVOKE) + " " + args;
}

std::vector<std::string> schema(const std::string& db_path) {
  sqlite3* db = nullptr;
  sqlite3_open(db_path.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  // Rows are ordered by rowid, so the tables come out in the order they were created.
  sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type='table' ORDER BY rowid", -1, &st, nullptr);
  std::vector<std::string> out;
  while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

}  // namespace

TEST(Startup, CreatesTheDataFolderAndExactlyTheTwoTables) {
  TempDir dir;
  int status = -1;
  // Even with a trailing slash on LOCALAPPDATA, the database must land at Pelvaro/data.db below
  // it. An empty task list prints as [].
  std::string out = run_capture(invoke_cmd("LOCALAPPDATA=" + sh_quote(dir.path() + "/"), "cmd_get_tasks"), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "[]");
  std::string db = dir.file("Pelvaro/data.db");
  ASSERT_TRUE(file_exists(db));
  // SQLite keeps the statement's text without "IF NOT EXISTS " and the final ";".
  auto kept = [](std::string s) {
    s.erase(s.find("IF NOT EXISTS "), 14);
    s.pop_back();
    return s;
  };
  auto tables = schema(db);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0], kept(db::kCreateTasksSql));
  // The settings table is compared to its exact text, indentation and newlines included, since
  // SQLite keeps the statement as written.
  EXPECT_EQ(tables[1], "CREATE TABLE settings (\n                key TEXT PRIMARY KEY,\n                value TEXT NOT NULL\n            )");
}

TEST(Startup, ExistingTablesWithOtherColumnsAreLeftAlone) {
  TempDir dir;
  std::string db = dir.file("old.db");
  sqlite3* h = nullptr;
  sqlite3_open(db.c_str(), &h);
  // With a tasks table of other columns already present, IF NOT EXISTS leaves it alone. The query
  // then fails with exit code 1 and "no such column", yet settings is still added as the second
  // table.
  sqlite3_exec(h, "CREATE TABLE tasks (x TEXT); INSERT INTO tasks VALUES ('keep');", nullptr, nullptr, nullptr);
  sqlite3_close(h);
  int status = -1;
  std::string out = run_capture(invoke_cmd("", "--db " + sh_quote(db) + " cmd_get_tasks 2>&1"), &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("no such column"), std::string::npos) << out;
  auto tables = schema(db);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0], "CREATE TABLE tasks (x TEXT)");
}

TEST(Startup, DatabaseThatCannotBeOpenedStopsWithTheFixedMessage) {
  TempDir dir;
  write_file(dir.file("Pelvaro"), "a file where the folder should be");
  int status = -1;
  // In 2>&1 >/dev/null, stderr is first pointed at the capture and stdout is then discarded, so
  // only the error text is captured.
  std::string out = run_capture(invoke_cmd("LOCALAPPDATA=" + sh_quote(dir.path()), "cmd_get_tasks 2>&1 >/dev/null"), &status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(out.rfind("Failed to initialize database: ", 0), 0u) << out;
  EXPECT_NE(out.find(dir.file("Pelvaro/data.db")), std::string::npos) << out;

  // 4096 bytes of 'x' are not a database, so the very first statement, the tasks CREATE, fails,
  // and its text ends the message.
  write_file(dir.file("notadb.db"), std::string(4096, 'x'));
  out = run_capture(invoke_cmd("", "--db " + sh_quote(dir.file("notadb.db")) + " cmd_get_tasks 2>&1 >/dev/null"), &status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(out.rfind("Failed to initialize database: file is not a database in CREATE TABLE IF NOT EXISTS tasks", 0), 0u) << out;
}

TEST(Startup, FallbackDatabaseLivesInTheWorkingFolder) {
  TempDir dir;
  int status = -1;
  // With HOME unset as well, no data folder can be found and the database falls back to
  // pelvaro_zae.db in the working folder.
  run_capture("cd " + sh_quote(dir.path()) + " && " + invoke_cmd("-u HOME", "cmd_get_tasks"), &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(file_exists(dir.file("pelvaro_zae.db")));
}

TEST(CommandRunner, SingleCommandExitCodesAndBodies) {
  TempDir dir;
  std::string db = "--db " + sh_quote(dir.file("t.db")) + " ";
  write_file(dir.file("f.bin"), std::string("\x00\x01z", 3));
  int status = -1;
  // An unknown command prints its fixed message and exits 1. Raw bytes are printed as they are,
  // NUL included, and settings never saved print null with exit 0.
  EXPECT_EQ(run_capture(invoke_cmd("", db + "cmd_nope '{}'"), &status), "Command cmd_nope not found");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(run_capture(invoke_cmd("", db + "cmd_read_file_bytes " + sh_quote(json{{"path", dir.file("f.bin")}}.dump())), &status),
            std::string("\x00\x01z", 3));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run_capture(invoke_cmd("", db + "cmd_get_settings"), &status), "null");
  EXPECT_EQ(status, 0);
}

TEST(CommandRunner, BatchAnswersEveryLineInOrderOnOneConnection) {
  TempDir dir;
  write_file(dir.file("f.bin"), "hello");
  std::string input =
      "{\"cmd\":\"cmd_save_settings\",\"args\":{\"settings\":{\"z\":1,\"a\":\"\xC3\xA1\"}}}\n"
      "not json\n"
      "{\"cmd\":\"cmd_get_tasks\",\"args\":{\"limit\":-1}}\n"
      "{\"cmd\":\"cmd_read_file_bytes\",\"args\":{\"path\":" + json(dir.file("f.bin")).dump() + "}}\n"
      "{\"cmd\":\"cmd_text_to_pdf\",\"args\":{\"textFile\":\"/nope.txt\",\"outputPath\":\"/tmp/x.pdf\"}}\n"
      "{\"cmd\":\"cmd_get_settings\"}\n";
  write_file(dir.file("in.jsonl"), input);
  int status = -1;
  std::string out = run_capture(
      invoke_cmd("", "--db " + sh_quote(dir.file("t.db")) + " --batch < " + sh_quote(dir.file("in.jsonl"))), &status);
  EXPECT_EQ(status, 0);
  // Answers come one per line, in input order. A limit of -1 is refused because it must fit an
  // unsigned 32-bit value. Bytes come back as base64 of "hello", and settings read back with keys
  // sorted and UTF-8 kept.
  EXPECT_EQ(out,
            "{\"ok\":null}\n"
            "{\"err\":\"request is not a JSON object with a text \\\"cmd\\\"\"}\n"
            "{\"err\":\"invalid args `limit` for command `cmd_get_tasks`: invalid value: integer `-1`, expected u32\"}\n"
            "{\"bytes\":\"aGVsbG8=\"}\n"
            "{\"err\":\"Không thể đọc file văn bản: No such file or directory (os error 2)\"}\n"
            "{\"ok\":{\"a\":\"\xC3\xA1\",\"z\":1}}\n");
}
