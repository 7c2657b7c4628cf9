#pragma once
// Child processes started with an argument list, never through a shell.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace pelvaro::platform {

enum class Stdio {
  Capture,  // empty standard input, standard output read, standard error discarded
  // The application's standard error for the child's output and errors, and an empty standard
  // input: the application's own standard output (the command runner's answers) and input (its
  // batch of requests) are never shared with an engine.
  Inherit,
};

struct RunRequest {
  std::string program;            // a path, or a bare name looked up in `search_path`
  std::vector<std::string> args;  // the arguments after the program name
  Stdio stdio = Stdio::Capture;
  // Past this the child's whole process group is killed; zero means no limit.
  std::chrono::milliseconds time_limit{0};
  // Folders for a bare program name (PATH syntax); none means the environment's PATH.
  std::optional<std::string> search_path;
};

struct RunResult {
  int exit_code = -1;      // -1 when ended by a signal
  bool timed_out = false;  // killed at the time limit
  std::string out;         // standard output, UTF-8 with invalid sequences replaced (Capture only)
};

// Starts the program and waits for it. The error is the system's description of a start
// failure (program missing, not executable); anything after the start is a RunResult.
std::expected<RunResult, std::string> run(const RunRequest& request);

// Kills the process group of every child still running and removes the registered temporary
// folders; for the shell to call when the application closes.
void terminate_all_children();

// Temporary folders removed by `terminate_all_children` unless released first.
void register_temp_folder(const std::string& path);
void release_temp_folder(const std::string& path);

// Replaces invalid UTF-8 sequences by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The Windows rule that turns an argument list into one command line (the inverse of the C
// runtime's parsing): an argument is quoted when it is empty or holds a blank, tab, line feed,
// vertical tab or double quote; inside quotes a double quote is escaped with a backslash and
// the backslashes just before a double quote (or the closing quote) are doubled.
std::string quote_windows_arg(const std::string& arg);
std::string windows_command_line(const std::string& program, const std::vector<std::string>& args);

}  // namespace pelvaro::platform
