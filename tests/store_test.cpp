// History and settings through the dispatcher, JSON in and out as the page sends it.
#include <gtest/gtest.h>

#include "support/test_support.h"

using pelvaro::Answer;
using pelvaro::json;
using pelvaro::test::Invoker;

namespace {

// Builds a task with every field the page sends except finishedAt and errorMessage. Each key in
// extra is added or overwrites a default, so a test can change one field or add a key the store
// does not know.
json task(const std::string& id, const std::string& started, json extra = json::object()) {
  json t = {{"id", id},           {"toolId", "merge"},  {"toolName", "Gộp PDF"}, {"inputFiles", {"/a.pdf", "/b c.pdf"}},
            {"outputFiles", json::array()}, {"status", "completed"}, {"progress", 100},
            {"startedAt", started}, {"inputSize", 10}, {"outputSize", 20}};
  for (auto& [k, v] : extra.items()) t[k] = v;
  return t;
}

// Runs raw SQL on the invoker's own connection, so a test can plant rows or break the schema
// without the dispatcher. A failed ASSERT returns from this helper only, and the failing statement
// is printed with it.
void exec_sql(Invoker& inv, const std::string& sql) {
  ASSERT_EQ(sqlite3_exec(inv.state().conn.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

}  // namespace

TEST(TaskHistory, SavesAndListsInFieldOrderWithNullOptionals) {
  Invoker inv;
  // An empty history answers an empty JSON array, not null.
  EXPECT_EQ(inv.call("cmd_get_tasks", "{}").body, "[]");
  // unknownKey is accepted and dropped: the listed row below carries only the twelve known fields.
  auto r = inv.call("cmd_save_task", json{{"task", task("t1", "09:00:00", {{"unknownKey", 1}})}});
  ASSERT_TRUE(r.ok()) << r.body;
  EXPECT_EQ(r.body, "null");
  // An explicit null limit acts like no limit. The omitted optionals come back as null, and keys
  // keep the record's field order rather than being sorted.
  EXPECT_EQ(inv.call("cmd_get_tasks", "{\"limit\":null}").body,
            "[{\"id\":\"t1\",\"toolId\":\"merge\",\"toolName\":\"Gộp PDF\",\"inputFiles\":[\"/a.pdf\",\"/b c.pdf\"],"
            "\"outputFiles\":[],\"status\":\"completed\",\"progress\":100,\"startedAt\":\"09:00:00\","
            "\"finishedAt\":null,\"errorMessage\":null,\"inputSize\":10,\"outputSize\":20}]");
}

TEST(TaskHistory, LargestSizesSurviveAndSameIdReplaces) {
  Invoker inv;
  // 18446744073709551615 is the u64 maximum and 9223372036854775808 is one past the signed 64-bit
  // maximum, so both lie outside SQLite's integer range; the checks below require both to come
  // back exactly.
  json big = task("t1", "10:00:00", {{"inputSize", 18446744073709551615ull}, {"outputSize", 9223372036854775808ull}});
  ASSERT_TRUE(inv.call("cmd_save_task", json{{"task", big}}).ok());
  auto listed = json::parse(inv.call("cmd_get_tasks", "{}").body);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["inputSize"].get<uint64_t>(), 18446744073709551615ull);
  EXPECT_EQ(listed[0]["outputSize"].get<uint64_t>(), 9223372036854775808ull);
  // Checks the raw body too, so the maximum must be written out as a plain integer and not in
  // floating-point form.
  EXPECT_NE(inv.call("cmd_get_tasks", "{}").body.find("\"inputSize\":18446744073709551615"), std::string::npos);

  // Saving under an existing id replaces that row: the list still holds one task, now carrying the
  // new status and message.
  ASSERT_TRUE(inv.call("cmd_save_task", json{{"task", task("t1", "11:00:00", {{"status", "failed"}, {"errorMessage", "x"}})}}).ok());
  listed = json::parse(inv.call("cmd_get_tasks", "{}").body);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["status"], "failed");
  EXPECT_EQ(listed[0]["errorMessage"], "x");
}

TEST(TaskHistory, OrderAndLimit) {
  Invoker inv;
  // Saved out of order on purpose; the listing sorts on startedAt as text, newest first.
  for (auto [id, t] : {std::pair{"a", "09:00:00"}, {"b", "23:59:59"}, {"c", "12:00:00"}})
    ASSERT_TRUE(inv.call("cmd_save_task", json{{"task", task(id, t)}}).ok());
  auto ids = [&](const std::string& args) {
    std::string s;
    for (auto& r : json::parse(inv.call("cmd_get_tasks", args).body)) s += r["id"].get<std::string>();
    return s;
  };
  // Descending startedAt gives b (23:59:59), then c (12:00:00), then a (09:00:00).
  EXPECT_EQ(ids("{}"), "bca");
  EXPECT_EQ(ids("{\"limit\":2}"), "bc");
  // A limit of zero gives an empty list, not the default amount.
  EXPECT_EQ(ids("{\"limit\":0}"), "");
  // The three earlier rows plus these 55 make 58, and with no limit only 50 come back.
  for (int i = 0; i < 55; ++i) ASSERT_TRUE(inv.call("cmd_save_task", json{{"task", task("n" + std::to_string(i), "08:00")}}).ok());
  EXPECT_EQ(json::parse(inv.call("cmd_get_tasks", "{}").body).size(), 50u);
}

TEST(TaskHistory, UnreadableRowsAreDroppedAndBadListsReadEmpty) {
  Invoker inv;
  ASSERT_TRUE(inv.call("cmd_save_task", json{{"task", task("good", "01")}}).ok());
  const char* cols = "INSERT INTO tasks VALUES";
  // Columns in table order: id, toolId, toolName, inputFiles, outputFiles, status, progress,
  // startedAt, finishedAt, errorMessage, inputSize, outputSize. This row has a negative progress.
  exec_sql(inv, std::string(cols) + "('neg','m','n','[]','[]','completed',-1,'02',NULL,NULL,1,1)");
  // 4294967296 is one past the u32 maximum, so this progress cannot be read either.
  exec_sql(inv, std::string(cols) + "('huge','m','n','[]','[]','completed',4294967296,'03',NULL,NULL,1,1)");
  // Here progress is text, and in the next row toolName is a blob. Neither row can be read as a
  // task.
  exec_sql(inv, std::string(cols) + "('word','m','n','[]','[]','completed','abc','04',NULL,NULL,1,1)");
  exec_sql(inv, std::string(cols) + "('blob','m',x'00ff','[]','[]','completed',1,'05',NULL,NULL,1,1)");
  // A list column that is not JSON, or an array holding a non-string, reads as an empty list while
  // the row itself is kept.
  exec_sql(inv, std::string(cols) + "('list1','m','n','bare','[1]','completed',1,'06',NULL,NULL,1,1)");
  // Trailing text after a valid array also empties only that column; outputFiles in the same row
  // still reads normally.
  exec_sql(inv, std::string(cols) + "('list2','m','n','[\"a\"] x','[\"ok\"]','completed',1,'07',NULL,NULL,1,1)");
  // Invalid UTF-8 from the database must not end the program.
  exec_sql(inv, std::string(cols) + "('utf',CAST(x'c328' AS TEXT),'n','[]','[]','completed',1,'08',NULL,NULL,1,1)");
  auto listed = json::parse(inv.call("cmd_get_tasks", "{}").body);
  std::vector<std::string> ids;
  for (auto& r : listed) ids.push_back(r["id"]);
  // Only readable rows remain, newest startedAt first. neg, huge, word and blob vanish without
  // failing the whole call.
  EXPECT_EQ(ids, (std::vector<std::string>{"utf", "list2", "list1", "good"}));
  // The bad byte from the database comes back replaced, so the row survives instead of aborting
  // the listing.
  EXPECT_EQ(listed[0]["toolId"], "\xEF\xBF\xBD(");
  EXPECT_EQ(listed[1]["inputFiles"], json::array());
  EXPECT_EQ(listed[1]["outputFiles"], json({"ok"}));
  EXPECT_EQ(listed[2]["inputFiles"], json::array());
  EXPECT_EQ(listed[2]["outputFiles"], json::array());
}

TEST(TaskHistory, TaskArgumentIsReadStrictly) {
  Invoker inv;
  json no_tool = task("x", "1");
  no_tool.erase("toolId");
  // A task may also arrive as a 12-element array in field order, with nulls for the optionals.
  json arr = json::array({"arr", "merge", "Gộp", json::array(), json::array(), "completed", 100, "12:00", nullptr, nullptr, 1, 2});
  json arr11 = arr;
  arr11.erase(11);
  json arr13 = arr;
  arr13.push_back(3);
  // Each refusal names the argument, the command and the exact reason, and none of them writes a
  // row, as the empty listing below confirms.
  struct Case { json task; const char* reason; } refused[] = {
      {no_tool, "missing field `toolId`"},
      {task("x", "1", {{"progress", 100.0}}), "invalid type: floating point `100.0`, expected u32"},
      {task("x", "1", {{"inputSize", -1}}), "invalid value: integer `-1`, expected u64"},
      {task("x", "1", {{"inputFiles", {"a", 1}}}), "invalid type: integer `1`, expected a string"},
      {task("x", "1", {{"finishedAt", 5}}), "invalid type: integer `5`, expected a string"},
      {arr11, "invalid length 11, expected struct TaskRecord with 12 elements"},
      {arr13, "invalid length 13, expected fewer elements in array"},
      {"text", "invalid type: string \"text\", expected struct TaskRecord"},
  };
  for (auto& c : refused) {
    auto r = inv.call("cmd_save_task", json{{"task", c.task}});
    EXPECT_EQ(r.body, std::string("invalid args `task` for command `cmd_save_task`: ") + c.reason);
  }
  EXPECT_EQ(inv.call("cmd_get_tasks", "{}").body, "[]");

  // The array form is stored like the object form and is listed back with named fields.
  ASSERT_TRUE(inv.call("cmd_save_task", json{{"task", arr}}).ok());
  auto listed = json::parse(inv.call("cmd_get_tasks", "{}").body);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["toolName"], "Gộp");
  EXPECT_EQ(listed[0]["outputSize"], 2);
}

TEST(TaskHistory, ClearEmptiesTasksAndKeepsSettings) {
  Invoker inv;
  // Clearing an already empty history still succeeds and answers null.
  EXPECT_EQ(inv.call("cmd_clear_tasks", "{}").body, "null");
  ASSERT_TRUE(inv.call("cmd_save_task", json{{"task", task("x", "1")}}).ok());
  ASSERT_TRUE(inv.call("cmd_save_settings", "{\"settings\":{\"theme\":\"dark\"}}").ok());
  EXPECT_EQ(inv.call("cmd_clear_tasks", "{}").body, "null");
  EXPECT_EQ(inv.call("cmd_get_tasks", "{}").body, "[]");
  // Settings live in their own table, which clearing the history does not touch.
  EXPECT_EQ(inv.call("cmd_get_settings", "{}").body, "{\"theme\":\"dark\"}");
}

TEST(TaskHistory, DatabaseFailureIsTheEnginesOwnMessage) {
  Invoker inv;
  // With the table dropped, both reading and saving fail, and the body carries SQLite's own error
  // text.
  exec_sql(inv, "DROP TABLE tasks");
  auto r = inv.call("cmd_get_tasks", "{}");
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.body.find("no such table: tasks"), std::string::npos) << r.body;
  r = inv.call("cmd_save_task", json{{"task", task("x", "1")}});
  EXPECT_NE(r.body.find("no such table: tasks"), std::string::npos) << r.body;
}

TEST(Settings, StoredSortedAndAnsweredBack) {
  Invoker inv;
  // Before anything is saved, the settings read as null.
  EXPECT_EQ(inv.call("cmd_get_settings", "{}").body, "null");
  // Any JSON value is accepted. Objects are stored with keys sorted at every depth, including
  // objects inside arrays, and every value is written compactly.
  struct Case { const char* sent; const char* stored; } cases[] = {
      {"{\"theme\":\"dark\",\"language\":\"vi\"}", "{\"language\":\"vi\",\"theme\":\"dark\"}"},
      {"{\"b\":{\"z\":1,\"a\":[{\"y\":1,\"x\":2}]}}", "{\"b\":{\"a\":[{\"x\":2,\"y\":1}],\"z\":1}}"},
      {"\"abc\"", "\"abc\""},
      {"null", "null"},
      {"[1, 2.5, true]", "[1,2.5,true]"},
  };
  for (auto& c : cases) {
    auto r = inv.call("cmd_save_settings", json::parse(std::string("{\"settings\":") + c.sent + "}"));
    ASSERT_EQ(r.body, "null");
    EXPECT_EQ(inv.call("cmd_get_settings", "{}").body, c.stored);
    // Reads the table directly: each save overwrites the one settings row, and the stored text
    // matches the answered text byte for byte.
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(inv.state().conn.get(), "SELECT count(*), max(value) FROM settings", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), c.stored);
    sqlite3_finalize(st);
  }
  // The settings key itself is required, even though any value, null included, may go in it.
  EXPECT_EQ(inv.call("cmd_save_settings", "{}").body,
            "invalid args `settings` for command `cmd_save_settings`: command cmd_save_settings missing required key settings");
}

TEST(Settings, StoredTextThatIsNotJsonIsAnError) {
  Invoker inv;
  // Stored text that is not JSON makes reading fail with the parser's message, rather than
  // answering null or the raw text.
  exec_sql(inv, "INSERT INTO settings VALUES ('app_settings', '{broken')");
  auto r = inv.call("cmd_get_settings", "{}");
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.body.find("parse error"), std::string::npos) << r.body;
  exec_sql(inv, "UPDATE settings SET value = CAST(x'22c32822' AS TEXT) WHERE key = 'app_settings'");
  r = inv.call("cmd_get_settings", "{}");  // invalid UTF-8 inside a string: an error, never a crash
  EXPECT_FALSE(r.ok());
}
