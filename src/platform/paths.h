#pragma once
// Path rules. Both platforms' rules are pure functions so they can be tested anywhere;
// `native_*` picks the running platform's.
#include <optional>
#include <string>

namespace pelvaro::platform {

// Windows join: a backslash is inserted only when the left side does not already end in a
// separator, and nothing after an empty left side.
std::string join_windows(const std::string& left, const std::string& right);
std::string join_posix(const std::string& left, const std::string& right);
std::string native_join(const std::string& left, const std::string& right);
char native_separator();

// Parent folder of a path ("" when the path has none).
std::string parent_of(const std::string& path);
// Last component of a path.
std::string file_name_of(const std::string& path);

// Environment view used by the data-folder rules (tests pass their own).
struct Env {
  std::optional<std::string> local_app_data, xdg_data_home, home;
  static Env current();
};

// Database file: <data folder>/Pelvaro/data.db, or "pelvaro_zae.db" in the working folder.
std::string database_path(const Env& env);
// The folder that holds the database ("" for the fallback file).
std::string data_folder(const Env& env);

}  // namespace pelvaro::platform
