/*
 * Opens the database at a given path, or at the platform's default path, and hands the caller sole
 * ownership of the resulting state.
 */
#include "lib/startup.h"

#include "platform/fs.h"

namespace pelvaro {

std::expected<std::unique_ptr<db::DbState>, std::string> open_database(const std::string& path) {
  // A folder that cannot be created is reported later, through the open failing.
  platform::create_parent_dirs_quietly(path);
  auto conn = db::init_database(path);
  if (!conn) return std::unexpected("Failed to initialize database: " + conn.error().message);
  return std::make_unique<db::DbState>(std::move(*conn));
}

std::expected<std::unique_ptr<db::DbState>, std::string> open_default_database(const platform::Env& env) {
  return open_database(platform::database_path(env));
}

}  // namespace pelvaro
