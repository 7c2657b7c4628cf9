/*
 * Reads and writes the single settings row, holding the DbState lock across prepare, bind and
 * step.
 */
#include "db/settings.h"

namespace pelvaro::db {

static const char kKey[] = "app_settings";

std::optional<std::string> get_settings(DbState& state) {
  std::lock_guard g(state.lock);
  Statement st(state.conn.get(), "SELECT value FROM settings WHERE key = ?1");
  if (!st.ok()) return std::nullopt;
  // SQLITE_STATIC fits kKey, a static array that outlives the statement.
  if (sqlite3_bind_text(st.get(), 1, kKey, -1, SQLITE_STATIC) != SQLITE_OK) return std::nullopt;
  if (sqlite3_step(st.get()) != SQLITE_ROW) return std::nullopt;
  // A NULL, number or blob value reads as no settings, the same as a missing row.
  if (sqlite3_column_type(st.get(), 0) != SQLITE_TEXT) return std::nullopt;
  const unsigned char* p = sqlite3_column_text(st.get(), 0);
  // Taking the byte count keeps embedded NUL bytes.
  int n = sqlite3_column_bytes(st.get(), 0);
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

std::expected<void, DbError> save_settings(DbState& state, const std::string& text) {
  std::lock_guard g(state.lock);
  sqlite3* db = state.conn.get();
  // INSERT OR REPLACE overwrites the row with the same key, so repeated saves keep one row under
  // kKey.
  Statement st(db, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
  if (!st.ok()) return std::unexpected(st.error());
  if (sqlite3_bind_text(st.get(), 1, kKey, -1, SQLITE_STATIC) != SQLITE_OK ||
      sqlite3_bind_text(st.get(), 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    return std::unexpected(last_error(db));
  if (sqlite3_step(st.get()) != SQLITE_DONE) return std::unexpected(last_error(db));
  return {};
}

}  // namespace pelvaro::db
