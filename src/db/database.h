#pragma once
// The one SQLite connection of the process and its schema.
#include <sqlite3.h>

#include <expected>
#include <mutex>
#include <string>

namespace pelvaro::db {

// A database failure: SQLite's own description.
struct DbError {
  std::string message;
};

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* h) : h_(h) {}
  Connection(Connection&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Connection& operator=(Connection&& o) noexcept {
    if (this != &o) {
      close();
      h_ = o.h_;
      o.h_ = nullptr;
    }
    return *this;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { close(); }
  sqlite3* get() const { return h_; }
  void close() {
    if (h_) sqlite3_close_v2(h_);
    h_ = nullptr;
  }

 private:
  sqlite3* h_ = nullptr;
};

// The connection behind its lock; every store operation holds the lock for its whole
// statement sequence.
struct DbState {
  explicit DbState(Connection c) : conn(std::move(c)) {}
  std::mutex lock;
  Connection conn;
};

extern const char* const kCreateTasksSql;
extern const char* const kCreateSettingsSql;

// Opens (creating when missing) the database at `path` and creates both tables if missing.
std::expected<Connection, DbError> init_database(const std::string& path);

// A prepared statement, finalized on every path.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return st_ != nullptr; }
  sqlite3_stmt* get() const { return st_; }
  const DbError& error() const { return err_; }

 private:
  sqlite3_stmt* st_ = nullptr;
  DbError err_;
};

// SQLite's message for the last failure on `db`.
DbError last_error(sqlite3* db);

}  // namespace pelvaro::db
