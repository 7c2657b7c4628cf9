/*
 * Path, name and file helpers for the conversions: splitting names, snapshotting a file to tell
 * whether an external program wrote it, checking UTF-8, private temporary folders and putting a
 * finished file in place. A caller takes a FileSnapshot of the output before a run, then uses
 * written_since to judge the run and remove_if_created to clear what a failed run left.
 * PrivateFolder deletes its folder and its contents when destroyed, and place_output moves a
 * result out of such a folder to its final path.
 */
#include "engine/util.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/utf8.h"
#include "engine/messages.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/process.h"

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
  // A name without a slash gets "./" so that it reads as a path in the current folder, not as a
  // bare command name.
  if (path.find('/') == std::string::npos) return "./" + path;
  return path;
}

std::string as_operand(const std::string& path) {
  // A leading dash would read as an option; "-a.pdf" becomes "./-a.pdf" with a slash separator.
  if (!path.empty() && path[0] == '-') return platform::native_join(".", path);
  return path;
}

namespace {
// Splits the last component at its last dot as the extension rule wants: {stem, extension}.
std::optional<std::pair<std::string, std::optional<std::string>>> split_name(const std::string& path) {
  std::string name = platform::file_name_of(path);
  // An empty name or ".." gives nothing; "." and a name whose only dot leads, as ".profile", have
  // no extension; "a.tar.gz" gives "a.tar" and "gz".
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
    // No file to stat, but lstat still sees an entry such as a dangling link; `entry` records it
    // so that remove_if_created leaves it alone.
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
  // An output that was not there before counts as written whenever it exists now.
  if (!before.exists) return true;
  return now.mtime_ns != before.mtime_ns || now.size != before.size || now.inode != before.inode ||
         now.device != before.device;
}

void remove_if_created(const std::string& path, const FileSnapshot& before) {
  // Only a path that had no entry at all before the run is removed, and only when it is now a
  // regular file.
  if (before.entry) return;
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
}

std::optional<std::string> folder_write_error(const std::string& folder) {
  // An empty folder means the current one; the check needs write and search rights for the
  // effective user.
  if (::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return std::nullopt;
  return platform::os_error(errno);
}

bool is_bare_file_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find('\0') != std::string::npos || name.find('/') != std::string::npos) return false;
  return platform::native_separator() != '\\' || name.find('\\') == std::string::npos;
}

bool file_is_utf8(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::string buf;
  char chunk[1 << 16];
  for (;;) {
    f.read(chunk, sizeof chunk);
    size_t got = static_cast<size_t>(f.gcount());
    buf.append(chunk, got);
    if (got == 0) break;
    // A character cut by the chunk's end waits for the next chunk.
    size_t cut = buf.size();
    for (size_t back = 1; back <= 3 && back <= buf.size(); ++back) {
      unsigned char c = static_cast<unsigned char>(buf[buf.size() - back]);
      if ((c & 0xC0) == 0x80) continue;
      // If the buffer ends in E2 80, back 1 is a continuation byte and back 2 is E2, which needs 3
      // bytes, more than 2; cut leaves both bytes for the next chunk.
      size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (need > back) cut = buf.size() - back;
      break;
    }
    if (!utf8::valid(std::string_view(buf).substr(0, cut))) return false;
    buf.erase(0, cut);
  }
  // The bytes held back must be valid on their own, so a file that ends inside a character fails,
  // and so does a read that stops before the end.
  return f.eof() && utf8::valid(buf);
}

PrivateFolder PrivateFolder::make(std::string tmpl) {
  PrivateFolder f;
  // mkdtemp fills in the trailing XXXXXX in place; on failure `path` stays empty and `error` holds
  // the reason, which callers test through `path`.
  if (!::mkdtemp(tmpl.data())) {
    f.error = platform::os_error(errno);
    return f;
  }
  f.path = std::move(tmpl);
  platform::register_temp_folder(f.path);
  return f;
}

PrivateFolder PrivateFolder::inside(const std::string& parent) {
  return make(platform::native_join(parent.empty() ? "." : parent, ".pelvaro-XXXXXX"));
}

PrivateFolder PrivateFolder::temporary(const std::string& prefix) {
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  return make((ec ? std::filesystem::path("/tmp") : tmp) / (prefix + "XXXXXX"));
}

PrivateFolder::PrivateFolder(PrivateFolder&& o) noexcept : path(std::move(o.path)), error(std::move(o.error)) {
  // With its path cleared, the moved-from object's destructor removes nothing.
  o.path.clear();
}

PrivateFolder::~PrivateFolder() {
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  platform::release_temp_folder(path);
}

std::expected<void, std::string> place_output(const std::string& made, const std::string& out) {
  auto target = platform::AtomicFile::create(out);
  if (!target) return std::unexpected(target.error());
  // A rename into the atomic file's temporary path is tried first; across file systems (EXDEV) the
  // bytes are copied instead.
  if (::rename(made.c_str(), target->temp_path().c_str()) == 0) {
    target->close_fd();
    return target->commit();
  }
  if (errno != EXDEV) return std::unexpected(platform::os_error(errno));
  std::ifstream in(made, std::ios::binary);
  char buf[1 << 16];
  while (in) {
    in.read(buf, sizeof buf);
    if (auto w = target->write(std::string_view(buf, static_cast<size_t>(in.gcount()))); !w) return w;
  }
  if (!in.eof()) return std::unexpected(platform::os_error(EIO));
  return target->commit();
}

}  // namespace pelvaro::engine
