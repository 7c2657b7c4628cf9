#include "platform/fs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>
#include <new>
#include <stdexcept>
#include <system_error>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace pelvaro::platform {

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

std::expected<std::string, std::string> read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error(errno));
  struct stat st{};
  std::string out;
  if (::fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      return std::unexpected(os_error(EISDIR));
    }
  }
  // A file larger than memory (a sparse one of terabytes) is the reader's failure, not the process's.
  try {
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        int e = errno;
        ::close(fd);
        return std::unexpected(os_error(e));
      }
      if (n == 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return std::unexpected(os_error(ENOMEM));
  } catch (const std::length_error&) {
    ::close(fd);
    return std::unexpected(os_error(ENOMEM));
  }
  ::close(fd);
  return out;
}

std::expected<void, std::string> create_dirs(const std::string& path) {
  if (path.empty()) return {};
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(os_error(EEXIST));
  }
  std::string parent = parent_of(path);
  if (!parent.empty() && parent != path) {
    auto r = create_dirs(parent);
    if (!r) return r;
  }
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(os_error(errno));
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::unexpected(os_error(ENOTDIR));
  return {};
}

void create_parent_dirs_quietly(const std::string& path) {
  std::string parent = parent_of(path);
  if (!parent.empty()) (void)create_dirs(parent);
}

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
// Temporary files not yet renamed or removed, for `remove_pending_temp_files`.
std::mutex g_pending_mu;
std::set<std::string> g_pending;
bool g_pending_closed = false;

void forget_pending(const std::string& temp) {
  if (temp.empty()) return;
  std::lock_guard lk(g_pending_mu);
  g_pending.erase(temp);
}
}  // namespace

void remove_pending_temp_files() {
  std::lock_guard lk(g_pending_mu);
  g_pending_closed = true;
  for (const auto& t : g_pending) ::unlink(t.c_str());
  g_pending.clear();
}

AtomicFile::AtomicFile(AtomicFile&& o) noexcept
    : target_(std::move(o.target_)), temp_(std::move(o.temp_)), fd_(o.fd_), close_error_(o.close_error_) {
  o.fd_ = -1;
  o.temp_.clear();
}

AtomicFile& AtomicFile::operator=(AtomicFile&& o) noexcept {
  if (this != &o) {
    discard();
    target_ = std::move(o.target_);
    temp_ = std::move(o.temp_);
    fd_ = o.fd_;
    close_error_ = o.close_error_;
    o.fd_ = -1;
    o.temp_.clear();
  }
  return *this;
}

AtomicFile::~AtomicFile() { discard(); }

std::expected<AtomicFile, std::string> AtomicFile::create(const std::string& target) {
  std::string dir = parent_of(target);
  std::string name = file_name_of(target);
  std::string pattern = (dir.empty() ? std::string() : native_join(dir, "")) + "." + name + ".pelvaro-XXXXXX";
  std::string buf = pattern;
  std::unique_lock lk(g_pending_mu);
  if (g_pending_closed) return std::unexpected(os_error(ECANCELED));
  int fd = ::mkstemp(buf.data());
  if (fd < 0) {
    return std::unexpected(os_error(errno));
  }
  g_pending.insert(buf);
  lk.unlock();
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  AtomicFile f;
  f.target_ = target;
  f.temp_ = buf;
  f.fd_ = fd;
  return f;
}

std::expected<void, std::string> AtomicFile::write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

void AtomicFile::close_fd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {
// Waits until the file's data is on the disk. A file whose descriptor is closed is opened again:
// the flush covers the file, whatever descriptor asks for it.
int flush_to_disk(int fd, const std::string& path) {
  int own = -1;
  if (fd < 0) {
    own = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (own < 0) return errno;
    fd = own;
  }
  int e = 0;
  // File systems that cannot flush (some pipes and special files) answer EINVAL.
  if (::fsync(fd) != 0 && errno != EINVAL) e = errno;
  if (own >= 0) ::close(own);
  return e;
}
}  // namespace

void AtomicFile::finish_writing() {
  if (fd_ < 0) return;
  // The disk gets to work now, so the flush at the commit mostly waits for what is under way.
  ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (::close(fd_) != 0) close_error_ = errno;
  fd_ = -1;
}

std::expected<void, std::string> AtomicFile::commit() {
  if (close_error_ == 0) {
    if (int e = flush_to_disk(fd_, temp_); e != 0) {
      discard();
      return std::unexpected(os_error(e));
    }
  }
  if (fd_ >= 0) {
    int r = ::close(fd_);
    fd_ = -1;
    if (r != 0) close_error_ = errno;
  }
  if (close_error_ != 0) {
    int e = close_error_;
    discard();
    return std::unexpected(os_error(e));
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int e = errno;
    discard();
    return std::unexpected(os_error(e));
  }
  forget_pending(temp_);
  temp_.clear();
  return {};
}

std::expected<void, BatchFailure> commit_all(std::span<AtomicFile> files) {
  // Flushes issued together let the file system write its journal once for many files, where
  // one flush after another waits for a journal commit each.
  std::vector<int> errors(files.size(), 0);
  std::atomic<size_t> next{0};
  auto flush_some = [&] {
    for (size_t i; (i = next.fetch_add(1)) < files.size();) {
      if (!files[i].temp_.empty() && files[i].close_error_ == 0) errors[i] = flush_to_disk(files[i].fd_, files[i].temp_);
    }
  };
  // Flushing mostly waits for the disk, so more threads than cores still pay.
  const size_t threads = std::min<size_t>(16, files.size());
  {
    std::vector<std::jthread> helpers;
    try {
      for (size_t t = 1; t < threads; ++t) helpers.emplace_back(flush_some);
    } catch (const std::system_error&) {
      // fewer helpers; this thread flushes what they leave
    }
    flush_some();
  }
  auto fail_from = [&](size_t i, int e) {
    for (size_t k = i; k < files.size(); ++k) files[k].discard();
    return std::unexpected(BatchFailure{i, os_error(e)});
  };
  for (size_t i = 0; i < files.size(); ++i) {
    auto& f = files[i];
    if (f.temp_.empty()) continue;  // committed or discarded already
    if (errors[i] != 0) return fail_from(i, errors[i]);
    if (f.fd_ >= 0) {
      if (::close(f.fd_) != 0) f.close_error_ = errno;
      f.fd_ = -1;
    }
    if (f.close_error_ != 0) return fail_from(i, f.close_error_);
    if (::rename(f.temp_.c_str(), f.target_.c_str()) != 0) return fail_from(i, errno);
    forget_pending(f.temp_);
    f.temp_.clear();
  }
  return {};
}

void AtomicFile::discard() {
  close_fd();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  forget_pending(temp_);
  temp_.clear();
}

// A rename swaps the name only; an open descriptor keeps reading the old file.
bool can_replace_open_files() { return true; }

std::expected<void, std::string> write_file_atomic(const std::string& path, std::string_view data) {
  auto f = AtomicFile::create(path);
  if (!f) return std::unexpected(f.error());
  if (auto r = f->write(data); !r) return r;
  return f->commit();
}

}  // namespace pelvaro::platform
