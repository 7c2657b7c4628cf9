#pragma once
// File-system helpers. Errors are the operating system's own description.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace pelvaro::platform {

std::string os_error(int err);

// Reads a whole file into memory (a folder is an error, as for any reader).
std::expected<std::string, std::string> read_file(const std::string& path);

// Creates a folder with all missing ancestors; succeeds when it already exists.
std::expected<void, std::string> create_dirs(const std::string& path);
// Creates the parent folder of `path`, ignoring failures (they surface when the file is written).
void create_parent_dirs_quietly(const std::string& path);

bool exists(const std::string& path);
bool is_directory(const std::string& path);

struct BatchFailure {
  size_t index;  // the first file that was not put in place
  std::string error;
};
// A file written beside its target under a name that shows it is ours, then renamed over the
// target. Nothing half-written ever stands at the target's path: the temporary file is removed
// unless `commit` succeeded.
class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  AtomicFile(AtomicFile&& o) noexcept;
  AtomicFile& operator=(AtomicFile&& o) noexcept;
  ~AtomicFile();

  // Creates the temporary file (mode 0666 less the umask).
  static std::expected<AtomicFile, std::string> create(const std::string& target);

  const std::string& temp_path() const { return temp_; }
  const std::string& target() const { return target_; }
  int fd() const { return fd_; }

  std::expected<void, std::string> write(std::string_view data);
  // Flushes, closes and renames over the target.
  std::expected<void, std::string> commit();
  // Closes the descriptor once everything is written, and starts writing the data out, for a
  // file that `commit_all` makes durable later (a batch holds no descriptors meanwhile).
  void finish_writing();
  // Closes the descriptor without renaming (for writers that reopen the temporary file by name).
  void close_fd();
  void discard();

 private:
  friend std::expected<void, BatchFailure> commit_all(std::span<AtomicFile> files);
  std::string target_, temp_;
  int fd_ = -1;
  int close_error_ = 0;  // from `finish_writing`, answered by the commit
};

// Commits files as `commit` would one after the other, but makes them durable together first
// (far cheaper than flushing each in turn). On a failure the files before `index` are in place,
// and that file's and every later file's temporary files are removed.
std::expected<void, BatchFailure> commit_all(std::span<AtomicFile> files);

// Whether a file this process still reads may be renamed over (the reader keeps the old file).
// Where it may not, the reader must let go of it before the commit.
bool can_replace_open_files();

// Removes the temporary file of every AtomicFile not yet committed or discarded, and makes later
// `AtomicFile::create` calls fail: for a process that ends while a command is still writing.
void remove_pending_temp_files();

// Writes `data` to `path` atomically.
std::expected<void, std::string> write_file_atomic(const std::string& path, std::string_view data);

}  // namespace pelvaro::platform
