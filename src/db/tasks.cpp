/*
 * Stores and lists task history rows. Path lists go into one TEXT column as compact JSON through
 * list_to_text and come back through list_from_text. get_tasks reads rows with strict type checks
 * and skips any row that fails them, and save_task binds every field of a TaskRecord in column
 * order. Each operation holds the DbState lock for its whole statement.
 */
#include "db/tasks.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace pelvaro::db {

using nlohmann::json;

std::string list_to_text(const std::vector<std::string>& list) {
  try {
    // Indent -1 gives compact text; invalid UTF-8 in a path becomes U+FFFD instead of throwing.
    return json(list).dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (...) {
    // Any other exception stores an empty list instead of failing the save.
    return "[]";
  }
}

std::vector<std::string> list_from_text(const std::string& text) {
  json v = json::parse(text, nullptr, false);
  if (v.is_discarded() || !v.is_array()) return {};
  std::vector<std::string> out;
  out.reserve(v.size());
  for (auto& e : v) {
    // One element that is not a string empties the whole list: ["a", 1] reads as [].
    if (!e.is_string()) return {};
    out.push_back(e.get<std::string>());
  }
  return out;
}

// Newest first, comparing started_at as text; ?1 caps the row count.
static const char* kSelectTasks =
    "SELECT id, tool_id, tool_name, input_files, output_files, status, progress, started_at, finished_at, "
    "error_message, input_size, output_size\n             FROM tasks ORDER BY started_at DESC LIMIT ?1";
static const char* kInsertTask =
    "INSERT OR REPLACE INTO tasks (id, tool_id, tool_name, input_files, output_files, status, progress, "
    "started_at, finished_at, error_message, input_size, output_size)\n             VALUES (?1, ?2, ?3, ?4, ?5, "
    "?6, ?7, ?8, ?9, ?10, ?11, ?12)";

namespace {
// Strict column readers: a value of another storage type fails the row.
bool text_col(sqlite3_stmt* st, int i, std::string& out) {
  // Checks the storage type before reading, since sqlite3_column_text would silently convert a
  // number to text.
  if (sqlite3_column_type(st, i) != SQLITE_TEXT) return false;
  const unsigned char* p = sqlite3_column_text(st, i);
  int n = sqlite3_column_bytes(st, i);
  out.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
  return true;
}
bool opt_text_col(sqlite3_stmt* st, int i, std::optional<std::string>& out) {
  if (sqlite3_column_type(st, i) == SQLITE_NULL) {
    out.reset();
    return true;
  }
  std::string s;
  if (!text_col(st, i, s)) return false;
  out = std::move(s);
  return true;
}
bool int_col(sqlite3_stmt* st, int i, int64_t& out) {
  if (sqlite3_column_type(st, i) != SQLITE_INTEGER) return false;
  out = sqlite3_column_int64(st, i);
  return true;
}
}  // namespace

std::expected<std::vector<TaskRecord>, DbError> get_tasks(DbState& state, uint32_t limit) {
  std::lock_guard g(state.lock);
  sqlite3* db = state.conn.get();
  Statement st(db, kSelectTasks);
  if (!st.ok()) return std::unexpected(st.error());
  // The uint32 limit always fits the int64 binding.
  if (sqlite3_bind_int64(st.get(), 1, static_cast<int64_t>(limit)) != SQLITE_OK)
    return std::unexpected(last_error(db));
  std::vector<TaskRecord> out;
  for (;;) {
    int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW) break;  // done, or a failing step: the list ends here
    TaskRecord r;
    std::string in_text, out_text;
    int64_t in_size = 0, out_size = 0, progress = 0;
    sqlite3_stmt* s = st.get();
    // The two path lists are read and parsed first; a list text that is not an array of strings
    // still yields an empty list rather than failing the row.
    bool ok = text_col(s, 3, in_text) && text_col(s, 4, out_text);
    if (ok) {
      r.inputFiles = list_from_text(in_text);
      r.outputFiles = list_from_text(out_text);
    }
    // progress must be in 0..UINT32_MAX so the cast below keeps its value; a row holding -1 or
    // 2^32 is skipped.
    ok = ok && int_col(s, 10, in_size) && int_col(s, 11, out_size) && text_col(s, 0, r.id) &&
         text_col(s, 1, r.toolId) && text_col(s, 2, r.toolName) && text_col(s, 5, r.status) &&
         int_col(s, 6, progress) && progress >= 0 && progress <= std::numeric_limits<uint32_t>::max() &&
         text_col(s, 7, r.startedAt) && opt_text_col(s, 8, r.finishedAt) && opt_text_col(s, 9, r.errorMessage);
    // A row with a wrong type or an out-of-range value is dropped, and reading goes on with the
    // next row.
    if (!ok) continue;
    r.progress = static_cast<uint32_t>(progress);
    r.inputSize = static_cast<uint64_t>(in_size);
    r.outputSize = static_cast<uint64_t>(out_size);
    out.push_back(std::move(r));
  }
  return out;
}

static int bind_text(sqlite3_stmt* st, int i, const std::string& s) {
  return sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}
static int bind_opt(sqlite3_stmt* st, int i, const std::optional<std::string>& s) {
  return s ? bind_text(st, i, *s) : sqlite3_bind_null(st, i);
}

std::expected<void, DbError> save_task(DbState& state, const TaskRecord& r) {
  std::lock_guard g(state.lock);
  sqlite3* db = state.conn.get();
  std::string in_text = list_to_text(r.inputFiles), out_text = list_to_text(r.outputFiles);
  Statement st(db, kInsertTask);
  if (!st.ok()) return std::unexpected(st.error());
  sqlite3_stmt* s = st.get();
  int rc = SQLITE_OK;
  // Keeps the first failing bind code; later binds still run but cannot overwrite it.
  auto chk = [&](int v) {
    if (rc == SQLITE_OK) rc = v;
  };
  // The bind order matches the ?1..?12 columns of kInsertTask.
  chk(bind_text(s, 1, r.id));
  chk(bind_text(s, 2, r.toolId));
  chk(bind_text(s, 3, r.toolName));
  chk(bind_text(s, 4, in_text));
  chk(bind_text(s, 5, out_text));
  chk(bind_text(s, 6, r.status));
  chk(sqlite3_bind_int64(s, 7, static_cast<int64_t>(r.progress)));
  chk(bind_text(s, 8, r.startedAt));
  chk(bind_opt(s, 9, r.finishedAt));
  chk(bind_opt(s, 10, r.errorMessage));
  chk(sqlite3_bind_int64(s, 11, static_cast<int64_t>(r.inputSize)));
  chk(sqlite3_bind_int64(s, 12, static_cast<int64_t>(r.outputSize)));
  // Bind failures and step failures both report SQLite's last message for the connection.
  if (rc != SQLITE_OK) return std::unexpected(last_error(db));
  if (sqlite3_step(s) != SQLITE_DONE) return std::unexpected(last_error(db));
  return {};
}

// Removes every row of the tasks table; settings are untouched.
std::expected<void, DbError> clear_tasks(DbState& state) {
  std::lock_guard g(state.lock);
  sqlite3* db = state.conn.get();
  Statement st(db, "DELETE FROM tasks");
  if (!st.ok()) return std::unexpected(st.error());
  if (sqlite3_step(st.get()) != SQLITE_DONE) return std::unexpected(last_error(db));
  return {};
}

}  // namespace pelvaro::db
