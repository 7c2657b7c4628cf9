#pragma once
// Shared helpers for the suites: temporary folders, an in-memory dispatcher, small files.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "lib/dispatch.h"

namespace pelvaro::test {

// A fresh folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& data);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// The dispatcher over a database of its own, as the page reaches it.
class Invoker {
 public:
  explicit Invoker(const std::string& db_path = ":memory:");
  Answer call(const std::string& name, const std::string& args_json) const;
  Answer call(const std::string& name, const char* args_json) const { return call(name, std::string(args_json)); }
  Answer call(const std::string& name, const json& args) const;
  db::DbState& state() { return *state_; }

 private:
  std::unique_ptr<db::DbState> state_;
};

// Runs a program and returns its standard output; `status` gets the exit code.
std::string run_capture(const std::string& command_line, int* status = nullptr);

// `s` as one word of a POSIX shell command line.
std::string sh_quote(const std::string& s);

// One process of the machine as /proc/PID/stat shows it.
struct ProcessEntry {
  pid_t pid = 0, ppid = 0, pgrp = 0;
  char state = 0;  // 'Z' for a zombie
  std::string name;
};
// Every process running now, zombies included.
std::vector<ProcessEntry> list_processes();

}  // namespace pelvaro::test
