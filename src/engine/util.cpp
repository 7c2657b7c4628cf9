#include "engine/util.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/messages.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace pelvaro::engine {

std::string trim(const std::string& s) {
  const char* ws = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

bool path_exists(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string program_path(const std::string& path) {
  if (path.find('/') == std::string::npos) return "./" + path;
  return path;
}

std::string as_operand(const std::string& path) {
  if (!path.empty() && path[0] == '-') return platform::native_join(".", path);
  return path;
}

namespace {
// Splits the last component at its last dot as the extension rule wants: {stem, extension}.
std::optional<std::pair<std::string, std::optional<std::string>>> split_name(const std::string& path) {
  std::string name = platform::file_name_of(path);
  if (name.empty() || name == "..") return std::nullopt;
  if (name == ".") return std::pair{name, std::optional<std::string>()};
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::pair{name, std::optional<std::string>()};
  return std::pair{name.substr(0, dot), std::optional<std::string>(name.substr(dot + 1))};
}
}  // namespace

std::optional<std::string> extension_lower(const std::string& path) {
  auto s = split_name(path);
  if (!s || !s->second) return std::nullopt;
  return lower_utf8(*s->second);
}

std::optional<std::string> stem_of(const std::string& path) {
  auto s = split_name(path);
  if (!s) return std::nullopt;
  return s->first;
}

FileSnapshot FileSnapshot::take(const std::string& path) {
  FileSnapshot f;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    f.entry = ::lstat(path.c_str(), &st) == 0;
    return f;
  }
  f.exists = f.entry = true;
  f.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  f.size = static_cast<uint64_t>(st.st_size);
  f.inode = static_cast<uint64_t>(st.st_ino);
  f.device = static_cast<uint64_t>(st.st_dev);
  return f;
}

bool written_since(const std::string& path, const FileSnapshot& before) {
  auto now = FileSnapshot::take(path);
  if (!now.exists) return false;
  if (!before.exists) return true;
  return now.mtime_ns != before.mtime_ns || now.size != before.size || now.inode != before.inode ||
         now.device != before.device;
}

void remove_if_created(const std::string& path, const FileSnapshot& before) {
  if (before.entry) return;
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
}

std::optional<std::string> folder_write_error(const std::string& folder) {
  if (::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return std::nullopt;
  return platform::os_error(errno);
}

}  // namespace pelvaro::engine
