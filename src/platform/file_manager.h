#pragma once
// Revealing a path in the desktop file manager.
#include <expected>
#include <string>
#include <vector>

namespace pelvaro::platform {

// Windows explorer's argument list: the folder alone, or "/select," and the file.
std::vector<std::string> explorer_arguments(const std::string& path, bool is_folder);

enum class UrlRule { Windows, Posix };

// A file URL for a local path, every byte outside the unreserved set and "/" percent-encoded
// (and ":" kept for a Windows drive).
std::string file_url(const std::string& path, UrlRule rule);
// The running platform's form for an absolute POSIX path.
inline std::string file_uri(const std::string& absolute_path) { return file_url(absolute_path, UrlRule::Posix); }

// Shows a folder, or a file selected in its folder. Not waited for; an error is the system's
// description of a program that could not be started.
std::expected<void, std::string> reveal_in_file_manager(const std::string& path, bool is_folder);

// Starts a program from the search path with an argument list and does not wait for it.
std::expected<void, std::string> spawn_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace pelvaro::platform
