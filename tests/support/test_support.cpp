/*
 * Gives the suites scratch folders, whole-file reads and writes, a dispatcher with a database of
 * its own, captured shell commands and a process list read from /proc. Invoker opens its database
 * once and passes that same state to every call, so all calls on one Invoker share it.
 */
#include "support/test_support.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

#include "lib/startup.h"

namespace pelvaro::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pelvaro-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in the buffer itself, so the edited template becomes the
  // folder's path.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner permissions go back onto the top folder first, so a test that took them away does not
  // block removal; the error_code forms keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened yields an empty string, not an error.
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

Invoker::Invoker(const std::string& db_path) {
  auto st = open_database(db_path);
  if (!st) throw std::runtime_error(st.error());
  state_ = std::move(*st);
}

Answer Invoker::call(const std::string& name, const std::string& args_json) const {
  // Malformed text fails in json::parse before invoke is reached.
  return call(name, json::parse(args_json));
}

Answer Invoker::call(const std::string& name, const json& args) const {
  return invoke(name, Payload::of(args), Context{state_.get()});
}

std::string run_capture(const std::string& command_line, int* status) {
  FILE* p = ::popen(command_line.c_str(), "r");
  if (!p) throw std::runtime_error("popen failed");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = ::pclose(p);
  // pclose waits for the child; a child killed by a signal reports -1 instead of an exit code.
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

std::string sh_quote(const std::string& s) {
  std::string out = "'";
  // Each quote closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  DIR* d = ::opendir("/proc");
  // If /proc cannot be opened, the loop never runs and the list is empty.
  while (dirent* e = d ? ::readdir(d) : nullptr) {
    pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    // Entries that are not numbers, such as self, give 0 from atoi and are skipped.
    if (pid <= 0) continue;
    std::ifstream f("/proc/" + std::string(e->d_name) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), {});
    // The name may hold blanks and parentheses: it ends at the last ')'.
    auto open = stat.find('('), close = stat.rfind(')');
    // A process that ended after readdir leaves an empty text here and is skipped.
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    ProcessEntry p;
    p.pid = pid;
    p.name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 1));
    long ppid = 0, pgrp = 0;
    // After the name, the fields run state, parent pid, then process group.
    rest >> p.state >> ppid >> pgrp;
    p.ppid = static_cast<pid_t>(ppid);
    p.pgrp = static_cast<pid_t>(pgrp);
    out.push_back(std::move(p));
  }
  if (d) ::closedir(d);
  return out;
}

}  // namespace pelvaro::test
