#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fs.h"

extern char** environ;

namespace pelvaro::platform {

namespace {

std::mutex g_mu;
std::set<pid_t> g_groups;         // process groups of running children
std::set<std::string> g_folders;  // temporary folders to remove on exit

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The first executable file named `name` in the folders of `path` (execvp's rule, done in the
// parent so that the child only calls exec).
std::optional<std::string> search_program(const std::string& name, const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string cand = dir + "/" + name;
    struct stat st{};
    if (::stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(cand.c_str(), X_OK) == 0) return cand;
    start = end + 1;
  }
  return std::nullopt;
}

int pidfd_open(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// A descriptor moved clear of 0..2 (taken when the application started with a standard handle
// closed), so that setting up the child's standard handles cannot overwrite it.
int above_standard(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return high;
}

void set_nonblock_cloexec(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  while (i < s.size()) {
    unsigned char c = p[i];
    size_t len = 0;
    uint32_t min = 0;
    if (c < 0x80) { out += static_cast<char>(c); ++i; continue; }
    if (c >= 0xC2 && c <= 0xDF) { len = 2; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; min = 0x10000; }
    if (len == 0) { out += "\xEF\xBF\xBD"; ++i; continue; }
    uint32_t cp = c & (0xFF >> (len + 1));
    size_t j = 1;
    for (; j < len && i + j < s.size(); ++j) {
      unsigned char d = p[i + j];
      if ((d & 0xC0) != 0x80) break;
      cp = (cp << 6) | (d & 0x3F);
      // Reject overlong and out-of-range forms as early as the second byte allows.
      if (j == 1) {
        if (len == 3 && c == 0xE0 && d < 0xA0) break;
        if (len == 3 && c == 0xED && d > 0x9F) break;
        if (len == 4 && c == 0xF0 && d < 0x90) break;
        if (len == 4 && c == 0xF4 && d > 0x8F) break;
      }
    }
    if (j == len && cp >= min) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += (j == 0 ? 1 : j);  // a maximal invalid prefix counts as one replacement
    }
  }
  return out;
}

std::expected<RunResult, std::string> run(const RunRequest& req) {
  std::string program = req.program;
  if (program.empty()) return std::unexpected(os_error(ENOENT));
  if (program.find('/') == std::string::npos) {
    std::string path;
    if (req.search_path) path = *req.search_path;
    else if (const char* p = std::getenv("PATH")) path = p;
    else path = "/usr/local/bin:/usr/bin:/bin";
    auto found = search_program(program, path);
    if (!found) return std::unexpected(os_error(ENOENT));
    program = *found;
  }

  std::vector<std::string> argv_s;
  argv_s.push_back(req.program);
  argv_s.insert(argv_s.end(), req.args.begin(), req.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  int errpipe[2];
  if (::pipe2(errpipe, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
  Fd err_r(above_standard(errpipe[0])), err_w(above_standard(errpipe[1]));

  Fd out_r, out_w;
  Fd devnull(above_standard(::open("/dev/null", O_RDWR | O_CLOEXEC)));
  if (devnull.fd < 0) return std::unexpected(os_error(errno));
  if (req.stdio == Stdio::Capture) {
    int op[2];
    if (::pipe2(op, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
    out_r.fd = above_standard(op[0]);
    out_w.fd = above_standard(op[1]);
  }

  // Block signals around fork so the child starts with a clean slate.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);

  std::unique_lock lock(g_mu);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Child: only async-signal-safe calls from here on.
    ::setpgid(0, 0);
    for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    bool ok = req.stdio == Stdio::Capture
                  ? ::dup2(devnull.fd, 0) >= 0 && ::dup2(out_w.fd, 1) >= 0 && ::dup2(devnull.fd, 2) >= 0
                  : ::dup2(devnull.fd, 0) >= 0 && (::dup2(2, 1) >= 0 || ::dup2(devnull.fd, 1) >= 0);
    if (!ok) {
      int e = errno;
      (void)!::write(err_w.fd, &e, sizeof e);
      ::_exit(127);
    }
    // Nothing of the application's but the three standard handles reaches the engine.
#ifdef CLOSE_RANGE_CLOEXEC
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
    ::execve(program.c_str(), argv.data(), environ);
    int e = errno;
    (void)!::write(err_w.fd, &e, sizeof e);
    ::_exit(127);
  }
  int fork_errno = errno;
  if (pid > 0) {
    ::setpgid(pid, pid);  // also in the parent, so a kill right away reaches the group
    g_groups.insert(pid);
  }
  lock.unlock();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return std::unexpected(os_error(fork_errno));

  err_w.reset();
  out_w.reset();
  devnull.reset();

  auto forget = [&] {
    std::lock_guard g(g_mu);
    g_groups.erase(pid);
  };

  // Did exec succeed? The pipe closes on exec, or carries the errno.
  int child_errno = 0;
  ssize_t n;
  do n = ::read(err_r.fd, &child_errno, sizeof child_errno);
  while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    forget();
    return std::unexpected(os_error(child_errno));
  }

  RunResult result;
  std::string raw;
  Fd pfd(pidfd_open(pid));
  if (out_r.fd >= 0) set_nonblock_cloexec(out_r.fd);

  using clock = std::chrono::steady_clock;
  const bool limited = req.time_limit.count() > 0;
  const auto deadline = clock::now() + req.time_limit;
  int status = 0;
  bool reaped = false;

  auto drain = [&] {
    char buf[65536];
    for (;;) {
      ssize_t r = ::read(out_r.fd, buf, sizeof buf);
      if (r > 0) { raw.append(buf, static_cast<size_t>(r)); continue; }
      if (r == 0) { out_r.reset(); return; }
      if (errno == EINTR) continue;
      return;  // EAGAIN
    }
  };

  while (!reaped) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) { reaped = true; break; }
    int timeout_ms = -1;
    if (limited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
      if (left <= 0) {
        ::kill(-pid, SIGKILL);
        result.timed_out = true;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        reaped = true;
        break;
      }
      timeout_ms = static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    pollfd fds[2];
    int nf = 0;
    if (pfd.fd >= 0) fds[nf++] = {pfd.fd, POLLIN, 0};
    else if (timeout_ms < 0 || timeout_ms > 20) timeout_ms = 20;  // no pidfd: look again soon
    if (out_r.fd >= 0) fds[nf++] = {out_r.fd, POLLIN, 0};
    int pr = ::poll(fds, static_cast<nfds_t>(nf), timeout_ms);
    if (pr < 0 && errno != EINTR) break;
    if (out_r.fd >= 0) drain();
  }
  if (!reaped) while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // What the child wrote before it ended; a grandchild that keeps the pipe open is not waited for.
  if (out_r.fd >= 0) drain();
  forget();

  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (result.timed_out) result.exit_code = -1;
  result.out = utf8_lossy(raw);
  return result;
}

void terminate_all_children() {
  std::set<pid_t> groups;
  std::set<std::string> folders;
  {
    std::lock_guard g(g_mu);
    groups = g_groups;
    folders = std::move(g_folders);
    g_folders.clear();
  }
  for (pid_t p : groups) ::kill(-p, SIGKILL);
  for (const auto& f : folders) {
    std::error_code ec;
    std::filesystem::remove_all(f, ec);
  }
}

void register_temp_folder(const std::string& path) {
  std::lock_guard g(g_mu);
  g_folders.insert(path);
}

void release_temp_folder(const std::string& path) {
  std::lock_guard g(g_mu);
  g_folders.erase(path);
}

std::string quote_windows_arg(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string windows_command_line(const std::string& program, const std::vector<std::string>& args) {
  // The program name is read up to the next blank or between quotes, with no escapes.
  std::string line = program.find_first_of(" \t") == std::string::npos && !program.empty()
                         ? program
                         : "\"" + program + "\"";
  for (const auto& a : args) {
    line += ' ';
    line += quote_windows_arg(a);
  }
  return line;
}

}  // namespace pelvaro::platform
