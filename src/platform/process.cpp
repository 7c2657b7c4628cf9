#include "platform/process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/utf8.h"
#include "platform/fs.h"

extern char** environ;

namespace pelvaro::platform {

namespace {

std::mutex g_mu;
std::set<pid_t> g_groups;         // process groups of running children
std::set<std::string> g_folders;  // temporary folders to remove on exit
bool g_closing = false;           // the application is exiting: no new children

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

std::vector<std::string> program_search_folders(const std::optional<std::string_view>& path) {
  std::vector<std::string> out;
  if (path && !path->empty() && utf8::valid(*path)) {
    size_t start = 0;
    while (start <= path->size()) {
      size_t end = path->find(':', start);
      if (end == std::string_view::npos) end = path->size();
      std::string_view dir = path->substr(start, end - start);
      if (!dir.empty() && dir.front() == '/') out.emplace_back(dir);
      start = end + 1;
    }
  }
  if (out.empty()) out = {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"};
  return out;
}

std::optional<std::string> find_program(const std::string& name, const std::optional<std::string_view>& path) {
  if (name.empty()) return std::nullopt;
  for (const auto& dir : program_search_folders(path)) {
    std::string cand = dir.back() == '/' ? dir + name : dir + "/" + name;
    struct stat st{};
    if (::stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(cand.c_str(), X_OK) == 0) return cand;
  }
  return std::nullopt;
}

std::optional<std::string> path_variable() {
  if (const char* p = std::getenv("PATH")) return std::string(p);
  return std::nullopt;
}

namespace {

constexpr int kReportFd = 3;  // where the keeper program finds the start report's pipe

struct ChildSetup {
  int keeper;                // the keeper program in memory, or -1 when none could be made
  int keeper_errno;          // why none could be made
  const char* keeper_file;   // the keeper program beside the executable, or null
  char** argv;
  char** envp;
  Stdio stdio;
  int devnull, out_w, err_w;
};

bool refused(int e) { return e == EACCES || e == EPERM; }

// Runs in the vforked child, which shares the application's memory until the exec: system
// calls only, every signal still blocked. Gives the keeper program its process group and its
// handles (standard ones, the report on 3, nothing else).
[[noreturn]] void start_keeper(const ChildSetup& c) {
  ::setpgid(0, 0);
  bool ok = c.stdio == Stdio::Capture
                ? ::dup2(c.devnull, 0) >= 0 && ::dup2(c.out_w, 1) >= 0 && ::dup2(c.devnull, 2) >= 0
                : ::dup2(c.devnull, 0) >= 0 && (::dup2(2, 1) >= 0 || ::dup2(c.devnull, 1) >= 0);
  // The report's pipe is close-on-exec where it is; on 3 it must outlive the keeper's exec.
  ok = ok && (c.err_w == kReportFd ? ::fcntl(kReportFd, F_SETFD, 0) : ::dup2(c.err_w, kReportFd)) >= 0;
  int report = ok ? kReportFd : c.err_w;
  if (ok) {
    // Nothing else of the application's reaches the keeper: a pipe end of another run that was
    // starting on another thread would keep that run waiting. The program itself is
    // close-on-exec, and goes with the exec.
    close_descriptors_from(kReportFd + 1, c.keeper);
    int e = c.keeper_errno;
    if (c.keeper >= 0) {
      ::fexecve(c.keeper, c.argv, c.envp);
      e = errno;
    }
    // A file in memory may be refused execution (vm.memfd_noexec, security policies): the same
    // program from its file then. A missing file leaves the first refusal as the reason.
    if (c.keeper_file && (c.keeper < 0 || refused(e))) {
      ::execve(c.keeper_file, c.argv, c.envp);
      if (errno != ENOENT) e = errno;
    }
    errno = e;
  }
  int e = errno;
  (void)!::write(report, &e, sizeof e);
  ::_exit(127);
}

extern "C" const unsigned char pelvaro_keeper_image[], pelvaro_keeper_image_end[];

// The keeper program as a sealed file in memory, made on first use; -1 with errno when it cannot
// be made (then the next run tries again).
int keeper_program() {
  static std::mutex mu;
  static int made = -1;
  std::lock_guard g(mu);
  if (made >= 0) return made;
  // Executable asked for by name: where memory files default to not executable
  // (vm.memfd_noexec), one made without it could not be started. Older kernels refuse the flag.
  constexpr unsigned kExec = 0x0010;  // MFD_EXEC
  Fd fd(::memfd_create("pelvaro-keeper", MFD_CLOEXEC | MFD_ALLOW_SEALING | kExec));
  if (fd.fd < 0 && errno == EINVAL) fd.fd = ::memfd_create("pelvaro-keeper", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd.fd < 0) return -1;
  const unsigned char* p = pelvaro_keeper_image;
  const auto size = static_cast<size_t>(pelvaro_keeper_image_end - pelvaro_keeper_image);
  for (size_t done = 0; done < size;) {
    ssize_t n = ::write(fd.fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  ::fcntl(fd.fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
  // Clear of the slots the child sets up (0..3), so that none of them overwrites it.
  made = ::fcntl(fd.fd, F_DUPFD_CLOEXEC, 10);
  return made;
}

// The keeper program installed beside the running executable, for where a file in memory may not
// run; empty when that folder is unknown. Never looked up in the working folder or PATH.
const std::string& keeper_file() {
  static const std::string path = [] {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec || !exe.is_absolute() ? std::string() : (exe.parent_path() / "pelvaro-keeper").string();
  }();
  return path;
}

// The child between fork and reap. Its group is killed only while it is not reaped: a group
// id is never reused while its leader is a zombie, so a kill cannot reach a stranger.
struct Child {
  pid_t pid = -1;
  bool reaped = false;
  int status = 0;

  // Kills the group if the child is still known; under the lock of the set of groups.
  static void kill_group(pid_t pid) {
    std::lock_guard g(g_mu);
    if (g_groups.count(pid)) ::kill(-pid, SIGKILL);
  }
  // Forgets the group, then reaps the child (which has exited or will shortly).
  void reap() {
    {
      std::lock_guard g(g_mu);
      g_groups.erase(pid);
    }
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
  }
  bool exited() const {
    siginfo_t si{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid == pid;
  }
  ~Child() {
    // Only when leaving by an exception: nothing started here outlives the call.
    if (pid > 0 && !reaped) {
      kill_group(pid);
      reap();
    }
  }
};

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view v(*e);
    bool replaced = false;
    for (const auto& [name, value] : extra)
      if (v.size() > name.size() && v.substr(0, name.size()) == name && v[name.size()] == '=') replaced = true;
    if (!replaced) env.emplace_back(v);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

}  // namespace

std::expected<RunResult, std::string> run(const RunRequest& req) {
  std::string program = req.program;
  if (program.empty()) return std::unexpected(os_error(ENOENT));
  if (program.find('/') == std::string::npos) {
    auto found = find_program(program, req.search_path ? std::optional<std::string_view>(*req.search_path)
                                                       : std::optional<std::string_view>(path_variable()));
    if (!found) return std::unexpected(os_error(ENOENT));
    program = *found;
  }

  const int keeper = keeper_program();
  const int keeper_errno = keeper < 0 ? errno : 0;
  const std::string& keeper_path = keeper_file();
  if (keeper < 0 && !(refused(keeper_errno) && !keeper_path.empty())) return std::unexpected(os_error(keeper_errno));

  // The keeper's arguments: the application's pid, the program, the engine's arguments; its
  // environment is the engine's.
  std::vector<std::string> argv_s{"pelvaro-keeper", std::to_string(::getpid()), program, req.program};
  argv_s.insert(argv_s.end(), req.args.begin(), req.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  std::vector<char*> envp;
  if (!req.env.empty()) {
    env_s = child_environment(req.env);
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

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

  const ChildSetup setup{keeper,
                         keeper_errno,
                         keeper_path.empty() ? nullptr : keeper_path.c_str(),
                         argv.data(),
                         envp.empty() ? environ : envp.data(),
                         req.stdio,
                         devnull.fd,
                         out_w.fd,
                         err_w.fd};
  Child child;

  // Every signal stays blocked from here into the keeper program, which sets its own handlers:
  // none of the application's runs in the child, which shares its memory until the exec.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  int fork_errno = 0;
  {
    std::lock_guard lock(g_mu);
    if (g_closing) {
      fork_errno = ECANCELED;
    } else {
      // vfork: nothing of the application's memory is copied, and no fork handler runs.
      child.pid = ::vfork();
      if (child.pid == 0) start_keeper(setup);
      fork_errno = errno;
      if (child.pid > 0) {
        // The child made its group before its exec, and vfork let this thread go on only then, so
        // a kill right away reaches the group. ThreadSanitizer turns vfork into fork: there the
        // group is made here too, as the child may not have got that far (once it has exec'd the
        // call fails, and the group is there already).
#if defined(__SANITIZE_THREAD__)
        ::setpgid(child.pid, child.pid);
#endif
        g_groups.insert(child.pid);
      }
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (child.pid <= 0) {
    child.pid = -1;
    return std::unexpected(os_error(fork_errno));
  }

  err_w.reset();
  out_w.reset();
  devnull.reset();

  RunResult result;
  std::atomic<bool> stopped{false};
  std::stop_callback on_stop(req.stop, [&stopped, pid = child.pid] {
    stopped = true;
    Child::kill_group(pid);
  });

  using clock = std::chrono::steady_clock;
  const bool limited = req.time_limit.count() > 0;
  const auto deadline = clock::now() + req.time_limit;

  // Did the engine's exec succeed? The pipe closes then, or carries the errno. A start that hangs
  // (an executable on a stalled file system) is ended by a stop request, the run's time limit or,
  // failing those, a limit of its own far beyond any ordinary start; a killed group closes the pipe.
  constexpr auto kStartLimit = std::chrono::minutes(2);
  const auto start_deadline = limited ? std::min(deadline, clock::now() + kStartLimit) : clock::now() + kStartLimit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start_deadline - clock::now()).count();
    if (left <= 0) {
      Child::kill_group(child.pid);
      result.timed_out = true;
      break;
    }
    pollfd report{err_r.fd, POLLIN, 0};
    int pr = ::poll(&report, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
    if (pr < 0 && errno != EINTR) break;
    if (pr <= 0) continue;
    int child_errno = 0;
    ssize_t n = ::read(err_r.fd, &child_errno, sizeof child_errno);
    if (n < 0 && errno == EINTR) continue;
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
      child.reap();
      return std::unexpected(os_error(child_errno));
    }
    break;
  }

  std::string raw;
  Fd pfd(pidfd_open(child.pid));
  if (out_r.fd >= 0) set_nonblock_cloexec(out_r.fd);

  auto drain = [&] {
    char buf[65536];
    for (;;) {
      ssize_t r = ::read(out_r.fd, buf, sizeof buf);
      if (r > 0) {
        size_t got = static_cast<size_t>(r), keep = got;
        if (req.max_output > 0) keep = std::min(got, req.max_output - std::min(req.max_output, raw.size()));
        raw.append(buf, keep);
        if (keep < got) result.out_cut = true;
        continue;
      }
      if (r == 0) { out_r.reset(); return; }
      if (errno == EINTR) continue;
      return;  // EAGAIN
    }
  };

  while (!result.timed_out && !child.exited()) {
    int timeout_ms = -1;
    if (limited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
      if (left <= 0) {
        Child::kill_group(child.pid);
        result.timed_out = true;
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
  child.reap();
  // What the child wrote before it ended; a grandchild that keeps the pipe open is not waited for.
  if (out_r.fd >= 0) drain();

  const int status = child.status;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.stopped = stopped && !result.timed_out;
  if (result.timed_out || result.stopped) result.exit_code = -1;
  result.out = utf8::repair(raw);
  return result;
}

void terminate_all_children() {
  std::set<std::string> folders;
  {
    std::lock_guard g(g_mu);
    g_closing = true;
    for (pid_t p : g_groups) ::kill(-p, SIGKILL);
    folders = std::move(g_folders);
    g_folders.clear();
  }
  for (const auto& f : folders) {
    // The run that made it may be removing it at the same time: a pass that trips over an entry
    // the other removed stops early, so go on until the folder is gone.
    std::error_code ec;
    for (int pass = 0; pass < 16 && std::filesystem::symlink_status(f, ec).type() != std::filesystem::file_type::not_found;
         ++pass)
      std::filesystem::remove_all(f, ec);
  }
}

void stop_running_children() {
  std::lock_guard g(g_mu);
  for (pid_t p : g_groups) ::kill(-p, SIGKILL);
}

namespace {

int g_signal_pipe[2] = {-1, -1};
std::atomic<int> g_ending_signal{0};

void on_termination_signal(int sig) {
  int saved = errno;
  int none = 0;
  g_ending_signal.compare_exchange_strong(none, sig);
  unsigned char b = static_cast<unsigned char>(sig);
  (void)!::write(g_signal_pipe[1], &b, 1);
  errno = saved;
}

}  // namespace

void end_children_on_termination_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) return;
    ::fcntl(g_signal_pipe[1], F_SETFL, O_NONBLOCK);
    // The thread below never takes these signals: it is born with them blocked (a thread starts
    // with its creator's mask), so one always lands on a thread that runs on. Under
    // ThreadSanitizer a handler for a thread waiting in read runs only once the read returns,
    // and that read waits for the handler.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, sig);
    pthread_sigmask(SIG_BLOCK, &ending, &before);
    try {
      // The work a signal handler may not do (locks, file removal) runs on a thread of its own.
      std::thread([] {
        unsigned char b = 0;
        for (;;) {
          ssize_t n = ::read(g_signal_pipe[0], &b, 1);
          if (n == 1) break;
          if (n < 0 && errno == EINTR) continue;
          return;
        }
        const int sig = b;
        terminate_all_children();
        remove_pending_temp_files();
        std::fflush(nullptr);
        ::signal(sig, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(sig);
        ::_exit(128 + sig);
      }).detach();
    } catch (const std::system_error&) {
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      return;  // no thread: the default actions stay, and the keepers still end the engines
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // A thread that finishes its work once the engines are gone must not exit with its own
    // status first: the process ends by the signal it got.
    std::atexit([] {
      if (g_ending_signal.load() != 0)
        for (;;) ::pause();
    });
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      struct sigaction old{};
      ::sigaction(sig, nullptr, &old);
      if (old.sa_handler == SIG_IGN) continue;  // started under nohup and the like
      struct sigaction sa{};
      sa.sa_handler = on_termination_signal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      ::sigaction(sig, &sa, nullptr);
    }
  });
}

namespace {

// Those listed in /proc/self/fd, read with system calls only; false when it cannot be read.
bool close_listed(int first, int keep) {
  int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  alignas(8) char buf[4096];
  for (;;) {
    long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      // struct linux_dirent64: inode, offset, record length, type, name.
      unsigned short len;
      std::memcpy(&len, buf + at + 16, sizeof len);
      const char* name = buf + at + 19;
      long fd = 0;
      bool number = *name != '\0';
      for (const char* c = name; *c && number; ++c) {
        number = *c >= '0' && *c <= '9' && fd < INT32_MAX / 10;
        fd = fd * 10 + (*c - '0');
      }
      if (number && fd >= first && fd != keep && fd != dir) ::close(static_cast<int>(fd));
      at += len;
    }
  }
  ::close(dir);
  return true;
}

}  // namespace

void close_descriptors_from(int first, int keep, CloseBy how) {
  const unsigned from = static_cast<unsigned>(first), after_keep = static_cast<unsigned>(std::max(first, keep + 1));
  if (how == CloseBy::Range) {
    if ((keep <= first || ::close_range(from, static_cast<unsigned>(keep) - 1, 0) == 0) &&
        ::close_range(after_keep, ~0U, 0) == 0)
      return;
    how = CloseBy::Listed;  // a kernel without close_range (before 5.9)
  }
  if (how == CloseBy::Listed && close_listed(first, keep)) return;
  struct rlimit lim{};
  long top = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY
                 ? static_cast<long>(std::min<rlim_t>(lim.rlim_cur, INT32_MAX)) - 1
                 : 65535;
  for (long fd = first; fd <= top; ++fd)
    if (fd != keep) ::close(static_cast<int>(fd));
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
