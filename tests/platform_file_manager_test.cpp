// Revealing a file never waits for the file manager, on the D-Bus path too, and leaves no zombie.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "common/json.h"
#include "platform/file_manager.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/engine_support.h"
#include "support/test_support.h"

using namespace pelvaro;
using namespace std::chrono_literals;

namespace {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds within = 30s) {
  auto end = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Children of this process that have ended and were not reaped.
int zombie_children() {
  int n = 0;
  for (auto& p : test::list_processes()) n += p.ppid == ::getpid() && p.state == 'Z';
  return n;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

class DesktopStandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_path = platform::path_variable();
    if (const char* b = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_bus = b;
    ::setenv("PATH", (dir.path() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    // dbus-send stands in for a file manager that takes its time: it answers only when the test
    // lets it, with the exit code the test writes.
    test::write_fake_engine(dir.path(), "dbus-send",
                            // The pid file appears last and whole (by a rename), so the test
                            // never reads it, or the arguments, half-written.
                            "printf '%s|' \"$@\" > '" + dir.file("dbus.args") + "'\n"
                            "echo $$ > '" + dir.file("dbus.tmp") + "'; mv '" + dir.file("dbus.tmp") + "' '" +
                                dir.file("dbus.pid") + "'\n"
                            "i=0; while [ ! -e '" + dir.file("answer") + "' ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\n"
                            "exit $(cat '" + dir.file("answer") + "')");
    test::write_fake_engine(dir.path(), "xdg-open",
                            "printf '%s|' \"$@\" > '" + dir.file("xdg.tmp") + "'; mv '" + dir.file("xdg.tmp") +
                                "' '" + dir.file("xdg.args") + "'");
    test::write_file(dir.file("a b.pdf"), "x");
  }
  void TearDown() override {
    if (saved_path) ::setenv("PATH", saved_path->c_str(), 1);
    if (saved_bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus->c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  test::TempDir dir;
  std::optional<std::string> saved_path, saved_bus;
};

TEST_F(DesktopStandIns, RevealReturnsWhileTheFileManagerStillWorks) {
  struct Case {
    const char* answer;
    bool falls_back;  // the folder is opened instead
  } cases[] = {{"1", true}, {"0", false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.answer);
    for (const char* f : {"answer", "dbus.pid", "dbus.args", "xdg.args"}) ::unlink(dir.file(f).c_str());

    ASSERT_TRUE(platform::reveal_in_file_manager(dir.file("a b.pdf"), false));
    // Answered although the file manager has not answered yet, and cannot until told to.
    ASSERT_TRUE(eventually([&] { return test::file_exists(dir.file("dbus.pid")); }));
    pid_t dbus = static_cast<pid_t>(std::stol(test::read_file(dir.file("dbus.pid"))));
    EXPECT_TRUE(alive(dbus));
    EXPECT_NE(test::read_file(dir.file("dbus.args")).find("array:string:" + platform::file_uri(dir.file("a b.pdf"))),
              std::string::npos);

    test::write_file(dir.file("answer"), c.answer);
    EXPECT_TRUE(eventually([&] { return !alive(dbus); }));
    if (c.falls_back) {
      EXPECT_TRUE(eventually([&] { return test::file_exists(dir.file("xdg.args")); }));
      EXPECT_EQ(test::read_file(dir.file("xdg.args")), dir.path() + "|");
    } else {
      std::this_thread::sleep_for(200ms);
      EXPECT_FALSE(test::file_exists(dir.file("xdg.args")));
    }
  }
  EXPECT_EQ(zombie_children(), 0);
}

TEST_F(DesktopStandIns, FolderOpensWithoutDbusAndMissingProgramsAreStartFailures) {
  ASSERT_TRUE(platform::reveal_in_file_manager(dir.path(), true));
  EXPECT_TRUE(eventually([&] { return test::file_exists(dir.file("xdg.args")); }));
  EXPECT_EQ(test::read_file(dir.file("xdg.args")), dir.path() + "|");
  EXPECT_FALSE(test::file_exists(dir.file("dbus.pid")));  // a folder needs no selection

  ::setenv("PATH", dir.file("nothing here").c_str(), 1);
  auto r = platform::reveal_in_file_manager(dir.file("a b.pdf"), false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), platform::os_error(ENOENT));
  EXPECT_EQ(zombie_children(), 0);
}

// Where a process's descriptors lead, by number.
std::map<int, std::string> descriptors(pid_t pid) {
  std::map<int, std::string> out;
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(dir.c_str());
  while (dirent* e = d ? ::readdir(d) : nullptr) {
    if (e->d_name[0] == '.') continue;
    char target[4096];
    ssize_t n = ::readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    out[std::atoi(e->d_name)] = n > 0 ? std::string(target, static_cast<size_t>(n)) : "?";
  }
  if (d) ::closedir(d);
  return out;
}

// The command runner's answers go to a pipe whose reader waits for its end; the file manager
// started for the request keeps running long after, and must not hold that pipe open.
TEST_F(DesktopStandIns, DetachedFileManagerHoldsNoneOfTheRunnersHandles) {
  // xdg-open also stays until released, like dbus-send.
  test::write_fake_engine(dir.path(), "xdg-open",
                          "echo $$ > '" + dir.file("xdg.pid") + "'\n"
                          "i=0; while [ ! -e '" + dir.file("release") + "' ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done");
  struct Case {
    const char* name;
    std::string path;
    const char* answer;  // dbus-send's exit code once released; none: not asked
    const char* pid_file;
  } cases[] = {
      {"file, shown by dbus", dir.file("a b.pdf"), nullptr, "dbus.pid"},
      {"folder", dir.path(), nullptr, "xdg.pid"},
      {"file, dbus fails, folder opened", dir.file("a b.pdf"), "1", "xdg.pid"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* f : {"answer", "release", "dbus.pid", "dbus.args", "xdg.pid"}) ::unlink(dir.file(f).c_str());
    if (c.answer) test::write_file(dir.file("answer"), c.answer);
    std::string request = json{{"cmd", "cmd_open_in_explorer"}, {"args", {{"path", c.path}}}}.dump();
    // Read to the end of the runner's output, as `pelvaro-invoke --batch | cat` does.
    FILE* out = ::popen(("printf '%s\\n' " + test::sh_quote(request) + " | " + test::sh_quote(PELVARO_INVOKE) +
                         " --db :memory: --batch")
                            .c_str(),
                        "r");
    ASSERT_TRUE(out);
    std::string answers;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, out)) answers.append(buf, n);
    EXPECT_EQ(::pclose(out), 0);
    EXPECT_EQ(answers, "{\"ok\":null}\n");

    ASSERT_TRUE(eventually([&] { return test::file_exists(dir.file(c.pid_file)); }));
    pid_t manager = static_cast<pid_t>(std::stol(test::read_file(dir.file(c.pid_file))));
    // The runner's output ended while the file manager still runs.
    EXPECT_TRUE(alive(manager));
    auto fds = descriptors(manager);
    for (int fd : {0, 1, 2}) EXPECT_EQ(fds[fd], "/dev/null") << "fd " << fd;
    // Beyond those, at most the script the shell reads.
    for (auto& [fd, target] : fds) {
      if (fd > 2) {
        EXPECT_EQ(target, dir.file(c.pid_file[0] == 'd' ? "dbus-send" : "xdg-open")) << "fd " << fd;
      }
    }

    test::write_file(dir.file("answer"), "0");
    test::write_file(dir.file("release"), "");
    EXPECT_TRUE(eventually([&] { return !alive(manager); }));
  }
}

}  // namespace
