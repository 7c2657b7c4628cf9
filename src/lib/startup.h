#pragma once
// Start-up's database steps, shared by the application and the command runner.
#include <expected>
#include <memory>
#include <string>

#include "db/database.h"
#include "platform/paths.h"

namespace pelvaro {

// Creates the data folder (failures ignored), opens the database and prepares its tables.
// The error is the whole fixed message: "Failed to initialize database: " and the cause.
std::expected<std::unique_ptr<db::DbState>, std::string> open_database(const std::string& path);
std::expected<std::unique_ptr<db::DbState>, std::string> open_default_database(const platform::Env& env);

}  // namespace pelvaro
