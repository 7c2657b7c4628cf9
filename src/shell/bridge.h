#pragma once
// The page bridge: the invoke key and the script injected at document start.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelvaro::shell {

// Z85 (ZeroMQ Base-85); the input length must be a multiple of 4.
std::string z85_encode(std::string_view bytes);
// 16 bytes from the system's random source, Z85-encoded: 20 characters.
std::string generate_invoke_key();

// The header that carries the key on every IPC request.
inline constexpr std::string_view kInvokeKeyHeader = "X-Pelvaro-Invoke-Key";
// The page-side hook through which the shell delivers dropped paths.
inline constexpr std::string_view kDropHook = "__PELVARO_FILE_DROP__";

struct PlatformFacts {
  std::string os;         // "linux" or "windows"
  std::string separator;  // "/" or "\\"
  std::string default_output_dir;
};

// The running platform's facts; `home` is the user's home folder.
PlatformFacts platform_facts(std::string_view os, const std::string& home);
PlatformFacts current_platform_facts();

// The script that defines the frozen `window.__PELVARO__`, and routes link clicks to the opener.
std::string bridge_script(const std::string& invoke_key, const PlatformFacts& facts);

// The paths of a drop, from its text/uri-list (local file URIs only, in order).
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);
// The script that hands dropped paths to the page's listeners, with each one's size in bytes (null
// when unknown) in a parallel list.
std::string drop_script(const std::vector<std::string>& paths, const std::vector<std::optional<uint64_t>>& sizes);
// The same with the sizes read from the file system now.
std::string drop_script(const std::vector<std::string>& paths);

}  // namespace pelvaro::shell
