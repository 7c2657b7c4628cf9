#include "platform/file_manager.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/process.h"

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

namespace {

// A program to start, with everything the forked copies need prepared beforehand.
struct Command {
  std::string program;  // resolved path
  std::vector<std::string> args;
  std::string name;  // the first argument: the name as asked for
  std::vector<char*> argv;
  // Once the command is in its final place: argv points into it.
  void prepare() {
    argv.clear();
    argv.push_back(name.data());
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
  }
};

// fork without the fork handlers of the application's libraries, for the copies below that only
// start programs (async-signal-safe calls only, nothing that reads the thread's cached id).
pid_t plain_fork() { return static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0)); }

// A descriptor moved clear of 0..2 (taken when the application started with a standard handle
// closed), so that giving the child its standard handles cannot overwrite it.
int above_standard(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return high;
}

// Starts `first` in a session of its own, detached from the application: an intermediate child
// starts it and exits at once, so the program is nobody's zombie here, runs on after the
// application ends, and no thread waits for it. When `fallback` is given, `first` is a probe:
// the fallback runs unless `first` exits with 0 (this happens out there, not waited for here).
// The error is a start failure the application can still see: `first` could not be executed.
//
// The programs get /dev/null for their standard handles and none of the application's other
// descriptors: a file manager may run for hours, and whoever reads the application's output (a
// pipe) must not wait for it.
std::expected<void, std::string> start_detached(const Command& first, const Command* fallback) {
  int devnull = above_standard(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (devnull < 0) return std::unexpected(os_error(errno));
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(devnull);
    return std::unexpected(os_error(e));
  }
  report[0] = above_standard(report[0]);
  report[1] = above_standard(report[1]);
  if (report[0] < 0 || report[1] < 0) {
    int e = errno;
    for (int fd : {devnull, report[0], report[1]})
      if (fd >= 0) ::close(fd);
    return std::unexpected(os_error(e));
  }
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t mid = ::fork();
  if (mid == 0) {
    ::setsid();
    for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::close(report[0]);
    if (::dup2(devnull, 0) < 0 || ::dup2(devnull, 1) < 0 || ::dup2(devnull, 2) < 0) {
      int e = errno;
      (void)!::write(report[1], &e, sizeof e);
      ::_exit(127);
    }
    // Nothing else of the application's: only the report pipe, which closes on exec.
    close_descriptors_from(3, report[1]);
    pid_t runner = plain_fork();
    if (runner != 0) {
      if (runner < 0) {
        int e = errno;
        (void)!::write(report[1], &e, sizeof e);
      }
      ::_exit(0);
    }
    if (!fallback) {
      ::execve(first.program.c_str(), first.argv.data(), environ);
      int e = errno;
      (void)!::write(report[1], &e, sizeof e);
      ::_exit(127);
    }
    pid_t probe = plain_fork();
    if (probe == 0) {
      ::execve(first.program.c_str(), first.argv.data(), environ);
      ::_exit(127);
    }
    ::close(report[1]);
    int st = 0;
    if (probe > 0)
      while (::waitpid(probe, &st, 0) < 0 && errno == EINTR) {
      }
    if (probe > 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0) ::_exit(0);
    ::execve(fallback->program.c_str(), fallback->argv.data(), environ);
    ::_exit(127);
  }
  int fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(devnull);
  ::close(report[1]);
  if (mid < 0) {
    ::close(report[0]);
    return std::unexpected(os_error(fork_errno));
  }
  int st = 0;
  while (::waitpid(mid, &st, 0) < 0 && errno == EINTR) {
  }
  // End of file once the program runs (or the probe started): the descriptor closes on exec.
  int child_errno = 0;
  ssize_t n;
  do n = ::read(report[0], &child_errno, sizeof child_errno);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof child_errno)) return std::unexpected(os_error(child_errno));
  return {};
}

std::optional<Command> resolve(const std::string& name, std::vector<std::string> args) {
  auto found = find_program(name, path_variable());
  if (!found) return std::nullopt;
  return Command{*found, std::move(args), name, {}};
}

}  // namespace

std::expected<void, std::string> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  std::optional<Command> c =
      program.find('/') != std::string::npos ? Command{program, args, program, {}} : resolve(program, args);
  if (!c) return std::unexpected(os_error(ENOENT));
  c->prepare();
  return start_detached(*c, nullptr);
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
  auto folder = resolve("xdg-open", {is_folder ? abs : parent_of(abs)});
  if (folder) folder->prepare();
  if (!is_folder && std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    // The desktop's file manager shows the file selected; without one, the folder opens.
    auto show = resolve("dbus-send", {"--session", "--print-reply", "--reply-timeout=5000",
                                      "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                      "org.freedesktop.FileManager1.ShowItems", "array:string:" + file_uri(abs),
                                      "string:"});
    if (show) {
      show->prepare();
      if (folder) return start_detached(*show, &*folder);
      return start_detached(*show, nullptr);
    }
  }
  if (!folder) return std::unexpected(os_error(ENOENT));
  return start_detached(*folder, nullptr);
#endif
}

}  // namespace pelvaro::platform
