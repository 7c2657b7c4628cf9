/*
 * Joins paths and splits off the parent folder or last component under Windows or POSIX separator
 * rules, with `native_*` and `is_sep` fixed at compile time for the running platform. The
 * data-folder rules read three environment variables through `Env`, choose one base folder in a
 * set order, and derive both the Pelvaro folder and the database file from that same base.
 */
#include "platform/paths.h"

#include <cstdlib>

namespace pelvaro::platform {

std::string join_windows(const std::string& left, const std::string& right) {
  if (left.empty()) return right;
  char last = left.back();
  if (last == '\\' || last == '/') return left + right;
  return left + "\\" + right;
}

std::string join_posix(const std::string& left, const std::string& right) {
  if (left.empty()) return right;
  if (left.back() == '/') return left + right;
  return left + "/" + right;
}

#ifdef _WIN32
std::string native_join(const std::string& l, const std::string& r) { return join_windows(l, r); }
char native_separator() { return '\\'; }
static bool is_sep(char c) { return c == '\\' || c == '/'; }
#else
std::string native_join(const std::string& l, const std::string& r) { return join_posix(l, r); }
char native_separator() { return '/'; }
static bool is_sep(char c) { return c == '/'; }
#endif

std::string parent_of(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && is_sep(path[end - 1])) --end;
  // Trailing separators are skipped first, but a lone leading one is kept, so "/a/b/" is read as
  // "/a/b".
  size_t i = end;
  while (i > 0 && !is_sep(path[i - 1])) --i;
  if (i == 0) return "";
  // A run of separators before the last component is dropped as well: "/a//b" gives "/a", while
  // "/a" leaves only the leading separator, returned as the root "/".
  size_t p = i - 1;
  while (p > 0 && is_sep(path[p - 1])) --p;
  if (p == 0) return path.substr(0, 1);  // the root itself
  return path.substr(0, p);
}

std::string file_name_of(const std::string& path) {
  // Trailing separators are dropped, so "a/b/" gives "b" and "/" gives "".
  size_t end = path.size();
  while (end > 0 && is_sep(path[end - 1])) --end;
  size_t i = end;
  while (i > 0 && !is_sep(path[i - 1])) --i;
  return path.substr(i, end - i);
}

static std::optional<std::string> getenv_opt(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

Env Env::current() {
  return Env{getenv_opt("LOCALAPPDATA"), getenv_opt("XDG_DATA_HOME"), getenv_opt("HOME")};
}

static std::optional<std::string> base_folder(const Env& env) {
  // LOCALAPPDATA counts even when empty (the database then lands under the working folder).
  if (env.local_app_data) return *env.local_app_data;
  // Empty XDG_DATA_HOME or HOME values are passed over; HOME "/h" gives "/h/.local/share" under
  // POSIX joining.
  if (env.xdg_data_home && !env.xdg_data_home->empty()) return *env.xdg_data_home;
  if (env.home && !env.home->empty()) return native_join(native_join(*env.home, ".local"), "share");
  return std::nullopt;
}

std::string data_folder(const Env& env) {
  auto base = base_folder(env);
  if (!base) return "";
  return native_join(*base, "Pelvaro");
}

std::string database_path(const Env& env) {
  auto base = base_folder(env);
  if (!base) return "pelvaro_zae.db";
  return native_join(native_join(*base, "Pelvaro"), "data.db");
}

}  // namespace pelvaro::platform
