#pragma once
// Child processes started with an argument list, never through a shell.
#include <chrono>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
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
  // Folders for a bare program name (PATH syntax); none means the environment's PATH. Either
  // way `program_search_folders` decides which folders count.
  std::optional<std::string> search_path;
  // Variables set for the child on top of the application's environment.
  std::vector<std::pair<std::string, std::string>> env = {};
  // A stop request kills the child's process group, as the time limit does.
  std::stop_token stop = {};
  // At most this many bytes of standard output are kept (Capture); the rest is read and thrown
  // away while the child runs, so a chatty child neither blocks nor fills memory. Zero keeps all.
  size_t max_output = 0;
};

struct RunResult {
  int exit_code = -1;      // -1 when ended by a signal
  bool timed_out = false;  // killed at the time limit
  bool stopped = false;    // killed on a stop request
  std::string out;         // standard output, UTF-8 with invalid sequences replaced (Capture only)
  bool out_cut = false;    // more output came than `max_output` kept
};

// Starts the program and waits for it. The error is the system's description of a start
// failure (program missing, not executable); anything after the start is a RunResult.
//
// The child is a small keeper program (built into the application and started from memory, so
// it holds none of the application's pages; where a file in memory may not be made executable or
// run, the same program installed beside the running executable) that leads a process group of
// its own and runs the program as its own child: when the application dies, even by SIGKILL, the kernel tells the
// keeper (parent-death signal) and it kills the whole group, the program's own children too.
// The parent-death signal follows the thread that started the child; `run` keeps that thread
// inside it until the child is reaped, so a worker thread never outlives-by-accident its child.
std::expected<RunResult, std::string> run(const RunRequest& request);

// Kills the process group of every child still running, removes the registered temporary
// folders, and refuses to start children from then on: for the application's exit.
void terminate_all_children();

// Kills the process group of every child running now; later children start as usual. For a
// page that is gone while the application goes on.
void stop_running_children();

// On SIGTERM, SIGINT or SIGHUP (unless ignored when the program started): every child's group
// is killed, temporary folders and pending temporary files are removed, then the process ends
// by that signal. To be called once, early in `main`.
void end_children_on_termination_signals();

// The folders a bare program name is looked up in: those of `path` (PATH syntax) that are
// absolute. Never the working folder: an unset, empty or undecodable PATH, or one with no
// absolute folder, means the standard system folders; empty and relative entries are skipped.
std::vector<std::string> program_search_folders(const std::optional<std::string_view>& path);
// The first executable regular file `name` in those folders.
std::optional<std::string> find_program(const std::string& name, const std::optional<std::string_view>& path);
// The environment's PATH, none when not set.
std::optional<std::string> path_variable();

// How `close_descriptors_from` finds the descriptors: `Range` uses close_range and, where the
// kernel lacks it (before 5.9), goes on as `Listed`; `Listed` closes those /proc/self/fd lists
// and, where that cannot be read, goes on as `UpToLimit`, every number below the descriptor limit.
enum class CloseBy { Range, Listed, UpToLimit };

// In a child about to exec: closes every descriptor from `first` on except `keep` (system calls
// only, so it may run between vfork and exec). `how` is for tests of the fallbacks.
void close_descriptors_from(int first, int keep, CloseBy how = CloseBy::Range);

// Temporary folders removed by `terminate_all_children` unless released first.
void register_temp_folder(const std::string& path);
void release_temp_folder(const std::string& path);

// The Windows rule that turns an argument list into one command line (the inverse of the C
// runtime's parsing): an argument is quoted when it is empty or holds a blank, tab, line feed,
// vertical tab or double quote; inside quotes a double quote is escaped with a backslash and
// the backslashes just before a double quote (or the closing quote) are doubled.
std::string quote_windows_arg(const std::string& arg);
std::string windows_command_line(const std::string& program, const std::vector<std::string>& args);

}  // namespace pelvaro::platform
