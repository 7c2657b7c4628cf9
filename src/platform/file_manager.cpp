#include "platform/file_manager.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>
#include <thread>

#include "platform/fs.h"
#include "platform/paths.h"

extern char** environ;

namespace pelvaro::platform {

std::vector<std::string> explorer_arguments(const std::string& path, bool is_folder) {
  if (is_folder) return {path};
  return {"/select,", path};
}

std::string file_url(const std::string& path, UrlRule rule) {
  std::string p = path;
  if (rule == UrlRule::Windows) {
    for (auto& c : p)
      if (c == '\\') c = '/';
    if (p.empty() || p[0] != '/') p = "/" + p;  // C:/x -> /C:/x
  }
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : p) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~' || c == '/' || (rule == UrlRule::Windows && c == ':');
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

static std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

static std::expected<pid_t, std::string> start(const std::string& program, const std::vector<std::string>& args,
                                               bool quiet) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (quiet) {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so closing the window does not take the file manager with it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  auto argv = argv_of(program, args);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(os_error(rc));
  return pid;
}

std::expected<void, std::string> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  auto pid = start(program, args, false);
  if (!pid) return std::unexpected(pid.error());
  // Reap it in the background so it leaves no zombie; its status is never read.
  pid_t p = *pid;
  std::thread([p] { int st; while (::waitpid(p, &st, 0) < 0 && errno == EINTR) {} }).detach();
  return {};
}

static std::string absolute(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return buf;
  return path;
}

std::expected<void, std::string> reveal_in_file_manager(const std::string& path, bool is_folder) {
#ifdef _WIN32
  return spawn_detached("explorer", explorer_arguments(path, is_folder));
#else
  std::string abs = absolute(path);
  if (!is_folder && std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    // The desktop's file manager shows the file selected; the call returns once it took it.
    auto pid = start("dbus-send",
                     {"--session", "--print-reply", "--reply-timeout=5000", "--dest=org.freedesktop.FileManager1",
                      "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                      "array:string:" + file_uri(abs), "string:"},
                     true);
    if (pid) {
      int st = 0;
      while (::waitpid(*pid, &st, 0) < 0 && errno == EINTR) {
      }
      if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return {};
    }
  }
  return spawn_detached("xdg-open", {is_folder ? abs : parent_of(abs)});
#endif
}

}  // namespace pelvaro::platform
