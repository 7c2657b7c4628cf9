#pragma once
// Small helpers shared by the engine operations.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace pelvaro::engine {

// Leading and trailing white space removed.
std::string trim(const std::string& s);

// The path can be looked at (a folder counts too).
bool path_exists(const std::string& path);

// A candidate path as a program to start: a bare name means the file in the working folder,
// never a PATH search.
std::string program_path(const std::string& path);

// A path as an engine's operand: a relative name that starts with "-" gets "./" in front, so
// that the engine reads a file and not an option.
std::string as_operand(const std::string& path);

// The extension of the last path component (after its last dot; none when there is no dot,
// when the last dot is the first character, or for ".."), lower-cased.
std::optional<std::string> extension_lower(const std::string& path);
// The last path component without its extension; none when there is no last component.
std::optional<std::string> stem_of(const std::string& path);

// What a file looked like just before an engine ran, so that a stale output of the same name
// is not taken for the engine's work.
struct FileSnapshot {
  bool exists = false;
  bool entry = false;  // something stood at the path, a dangling link too
  int64_t mtime_ns = 0;
  uint64_t size = 0, inode = 0, device = 0;
  static FileSnapshot take(const std::string& path);
};
// The file exists now and was created or changed since the snapshot.
bool written_since(const std::string& path, const FileSnapshot& before);
// After a failed run: removes the regular file at `path` when nothing stood there before it.
void remove_if_created(const std::string& path, const FileSnapshot& before);

// Why the current user cannot create files in `folder` (the system's description); none when
// it can.
std::optional<std::string> folder_write_error(const std::string& folder);

// An output name the page chose: a bare file name. Empty, "." and "..", a path separator or a
// NUL would put the output somewhere else than in the output folder.
bool is_bare_file_name(const std::string& name);

// The text is well-formed UTF-8 from start to end (a byte-order mark is UTF-8 too); read in
// pieces, so a large file is never held whole. False when it cannot be read.
bool file_is_utf8(const std::string& path);

// A private folder, removed with what it holds on every path (and by terminate_all_children when
// the program ends meanwhile). Empty `path` when it could not be made; `error` then says why.
struct PrivateFolder {
  std::string path, error;
  // In `parent` under a hidden name that shows it is ours.
  static PrivateFolder inside(const std::string& parent);
  // In the system's temporary folder, named `prefix` and six random characters.
  static PrivateFolder temporary(const std::string& prefix);
  PrivateFolder() = default;
  PrivateFolder(PrivateFolder&& o) noexcept;
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  ~PrivateFolder();

 private:
  static PrivateFolder make(std::string tmpl);
};

// Moves a finished output to its place, replacing what is there only once it is whole.
std::expected<void, std::string> place_output(const std::string& made, const std::string& out);

}  // namespace pelvaro::engine
