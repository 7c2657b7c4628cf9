/*
 * Opens the process's SQLite connection and creates the tasks and settings tables. Statement owns
 * one prepared statement and finalizes it in its destructor, and exec_once prepares a statement,
 * steps it once and drops it. init_database hands the open handle to a Connection at once, so
 * every later failure closes it.
 */
#include "db/database.h"

namespace pelvaro::db {

const char* const kCreateTasksSql =
    "CREATE TABLE IF NOT EXISTS tasks (\n"
    "                id TEXT PRIMARY KEY,\n"
    "                tool_id TEXT NOT NULL,\n"
    "                tool_name TEXT NOT NULL,\n"
    "                input_files TEXT NOT NULL,\n"
    "                output_files TEXT NOT NULL,\n"
    "                status TEXT NOT NULL,\n"
    "                progress INTEGER NOT NULL,\n"
    "                started_at TEXT NOT NULL,\n"
    "                finished_at TEXT,\n"
    "                error_message TEXT,\n"
    "                input_size INTEGER NOT NULL,\n"
    "                output_size INTEGER NOT NULL\n"
    "            );";

const char* const kCreateSettingsSql =
    "CREATE TABLE IF NOT EXISTS settings (\n"
    "                key TEXT PRIMARY KEY,\n"
    "                value TEXT NOT NULL\n"
    "            );";

// A null handle, as a failed open can leave, reads as out of memory.
DbError last_error(sqlite3* db) {
  std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
  return DbError{msg};
}

Statement::Statement(sqlite3* db, const char* sql) {
  const char* tail = nullptr;
  // Length -1 reads the SQL up to its terminating NUL; only the first statement is prepared and
  // the tail is ignored.
  int rc = sqlite3_prepare_v2(db, sql, -1, &st_, &tail);
  if (rc != SQLITE_OK) {
    // Name the statement and where in it the error lies.
    int off = sqlite3_error_offset(db);
    err_.message = std::string(sqlite3_errmsg(db)) + " in " + sql;
    if (off >= 0) err_.message += " at offset " + std::to_string(off);
    if (st_) sqlite3_finalize(st_);
    st_ = nullptr;
  }
}

Statement::~Statement() {
  if (st_) sqlite3_finalize(st_);
}

static std::expected<void, DbError> exec_once(sqlite3* db, const char* sql) {
  Statement st(db, sql);
  if (!st.ok()) return std::unexpected(st.error());
  int rc = sqlite3_step(st.get());
  // SQLITE_ROW counts as success; the statement is stepped only once.
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return std::unexpected(last_error(db));
  return {};
}

std::expected<Connection, DbError> init_database(const std::string& path) {
  if (sqlite3_threadsafe() == 0) return std::unexpected(DbError{"SQLite library is built for single-thread use"});
  sqlite3* h = nullptr;
  // NOMUTEX means SQLite does not serialize use of this connection, which is why DbState guards it
  // with its own lock.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
              SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
    if (h) sqlite3_close_v2(h);
    // EXRESCODE makes rc an extended code; its low byte is the primary code compared here.
    if ((rc & 0xff) == SQLITE_CANTOPEN) msg += ": " + path;
    return std::unexpected(DbError{msg});
  }
  Connection conn(h);
  // Waits up to 5000 ms on a locked database before a statement reports busy.
  if (sqlite3_busy_timeout(h, 5000) != SQLITE_OK) return std::unexpected(last_error(h));
  if (auto r = exec_once(h, kCreateTasksSql); !r) return std::unexpected(r.error());
  if (auto r = exec_once(h, kCreateSettingsSql); !r) return std::unexpected(r.error());
  return conn;
}

}  // namespace pelvaro::db
