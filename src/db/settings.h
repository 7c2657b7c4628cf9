#pragma once
// Settings: one JSON text under the key "app_settings".
#include <expected>
#include <optional>
#include <string>

#include "db/database.h"

namespace pelvaro::db {

// The stored text, or nothing (no row, or any database failure).
std::optional<std::string> get_settings(DbState& state);
std::expected<void, DbError> save_settings(DbState& state, const std::string& text);

}  // namespace pelvaro::db
