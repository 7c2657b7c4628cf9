// Child processes: argument lists, capture and inherit, start failures, time limits, clean-up.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/fs.h"
#include "platform/process.h"
#include "support/engine_support.h"
#include "support/test_support.h"

using namespace pelvaro;
using namespace std::chrono_literals;
using platform::RunRequest;
using platform::Stdio;

namespace {

RunRequest capture(const std::string& program, std::vector<std::string> args = {}) {
  return RunRequest{program, std::move(args), Stdio::Capture, 0ms, {}};
}

TEST(Process, ArgumentsReachTheChildIntactWithEmptyStandardInput) {
  test::TempDir d;
  // `cat` would wait forever on an inherited terminal; with an empty standard input it ends at once.
  auto echo = test::write_fake_engine(d.path(), "echo args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; cat");
  std::vector<std::string> args{"a; rm -rf x.docx", "$(x).docx", "O'Brien", "John’s", "Tiếng Việt", "", "*", "`id`"};
  auto r = platform::run(capture(echo, args));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 0);
  std::string want;
  for (auto& a : args) want += "[" + a + "]\n";
  EXPECT_EQ(r->out, want);
}

TEST(Process, ChildGetsOnlyTheStandardHandles) {
  test::TempDir d;
  int fd = ::open(d.path().c_str(), O_RDONLY);  // not close-on-exec
  ASSERT_GE(fd, 3);
  auto p = test::write_fake_engine(d.path(), "fds", "[ -e /proc/$$/fd/" + std::to_string(fd) + " ] && echo leaked; echo end");
  auto r = platform::run(capture(p));
  ::close(fd);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "end\n");
}

// Runs on several threads: a child that hangs must not hold back another thread's short runs
// (its keeper, forked while the other run was starting, must not keep that run's pipes open).
TEST(Process, AHangingChildDoesNotHoldBackRunsOnOtherThreads) {
  test::TempDir d;
  const std::string release = d.file("release");
  auto hang = test::write_fake_engine(d.path(), "hang", "while [ ! -e '" + release + "' ]; do sleep 0.05; done");
  auto quick = test::write_fake_engine(d.path(), "quick", "echo ok");
  std::atomic<int> quick_done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&] {
    for (int i = 0; i < 10; ++i) (void)platform::run(capture(hang));
  });
  for (int t = 0; t < 4; ++t) threads.emplace_back([&] {
    for (int i = 0; i < 50; ++i) {
      auto r = platform::run(capture(quick));
      EXPECT_TRUE(r && r->out == "ok\n");
    }
    ++quick_done;
  });
  // The short runs end while the hanging children still wait; then the hanging ones are let go.
  auto until = std::chrono::steady_clock::now() + 60s;
  while (quick_done < 4 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(quick_done.load(), 4) << "short runs waited for another thread's hanging child";
  test::write_file(release, "");
  for (auto& t : threads) t.join();
}

bool alive(pid_t pid);

// Each way of closing a child's descriptors, the fallbacks for kernels without close_range too,
// leaves those below `first` and `keep` open and closes the rest, high numbers included.
TEST(Process, ChildDescriptorsAreClosedByEveryWay) {
  struct Case {
    int first, keep;
    std::vector<int> open, want_open;
  } cases[] = {
      {20, 25, {19, 20, 24, 25, 26, 700}, {19, 25}},
      {20, 20, {19, 20, 21, 700}, {19, 20}},
      {20, 10, {10, 19, 20, 21, 700}, {10, 19}},
      {20, -1, {19, 20, 700}, {19}},
  };
  for (auto how : {platform::CloseBy::Range, platform::CloseBy::Listed, platform::CloseBy::UpToLimit}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << "way " << static_cast<int>(how) << ", from " << c.first << " but "
                                        << c.keep);
      pid_t pid = ::fork();
      if (pid == 0) {
        int null = ::open("/dev/null", O_RDONLY);
        for (int fd : c.open) ::dup2(null, fd);
        ::close(null);
        platform::close_descriptors_from(c.first, c.keep, how);
        // One bit per descriptor of the case: set when it is still open.
        int bits = 0;
        for (size_t i = 0; i < c.open.size(); ++i)
          if (::fcntl(c.open[i], F_GETFD) >= 0) bits |= 1 << i;
        ::_exit(bits);
      }
      int st = 0;
      ASSERT_EQ(::waitpid(pid, &st, 0), pid);
      ASSERT_TRUE(WIFEXITED(st));
      std::vector<int> open;
      for (size_t i = 0; i < c.open.size(); ++i)
        if (WEXITSTATUS(st) & (1 << i)) open.push_back(c.open[i]);
      EXPECT_EQ(open, c.want_open);
    }
  }
}

// A run stopped or out of time before its engine even started ends at once: the kill reaches
// the group the keeper has made by then, and nothing of it is left running.
TEST(Process, AStopOrLimitRightAtTheStartEndsTheRun) {
  test::TempDir d;
  auto hang = test::write_fake_engine(d.path(), "hang", "sleep 300 & echo $! >> '" + d.file("pids") + "'; wait");
  std::stop_source stopped;
  stopped.request_stop();
  for (int i = 0; i < 20; ++i) {
    for (bool by_stop : {true, false}) {
      SCOPED_TRACE(by_stop ? "stop" : "limit");
      RunRequest rq{hang, {}, Stdio::Capture, by_stop ? 0ms : 1ms, {}};
      if (by_stop) rq.stop = stopped.get_token();
      auto r = platform::run(rq);
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->stopped, by_stop);
      EXPECT_EQ(r->timed_out, !by_stop);
      EXPECT_EQ(r->exit_code, -1);
    }
  }
  std::istringstream pids(test::read_file(d.file("pids")));
  for (pid_t p; pids >> p;) {
    for (int i = 0; i < 100 && alive(p); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(alive(p)) << p;
  }
}

TEST(Process, ExitCodeAndOutputDecoding) {
  test::TempDir d;
  auto p = test::write_fake_engine(d.path(), "p", "printf 'ok\\377\\n'; printf 'noise' >&2; exit 7");
  auto r = platform::run(capture(p));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 7);
  EXPECT_EQ(r->out, "ok\xEF\xBF\xBD\n");  // standard error is not part of the output
}

TEST(Process, StartFailuresAreTheSystemsDescription) {
  test::TempDir d;
  test::write_file(d.file("plain"), "not a program");
  struct Case {
    std::string program;
    int err;
  } cases[] = {
      {d.file("missing"), ENOENT},
      {d.file("plain"), EACCES},  // not executable
      {d.path(), EACCES},         // a folder
      {"pelvaro-no-such-program-anywhere", ENOENT},
  };
  for (auto& c : cases) {
    auto r = platform::run(capture(c.program));
    ASSERT_FALSE(r) << c.program;
    EXPECT_EQ(r.error(), platform::os_error(c.err)) << c.program;
  }
}

TEST(Process, BareNamesAreSearchedInTheGivenFolders) {
  test::TempDir d;
  test::write_fake_engine(d.path(), "pelvaro-fake-tool", "echo found");
  auto rq = capture("pelvaro-fake-tool");
  rq.search_path = "/nonexistent:" + d.path();
  auto r = platform::run(rq);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out, "found\n");
  rq.search_path = "";
  EXPECT_FALSE(platform::run(rq));
}

TEST(Process, ChattyChildDoesNotBlock) {
  test::TempDir d;
  auto p = test::write_fake_engine(d.path(), "chatty",
                                   "head -c 8000000 /dev/zero >&2; head -c 3000000 /dev/zero | tr '\\0' a; echo");
  auto r = platform::run(capture(p));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->out, std::string(3000000, 'a') + "\n");
}

TEST(Process, CapturedOutputPastTheCapIsReadAndDropped) {
  test::TempDir d;
  // Numbered lines, so a kept prefix shows it is the start of the output; 300 MB after them.
  auto p = test::write_fake_engine(d.path(), "flood", "seq 1 100000; yes flood | head -c 300000000; echo end");
  std::string numbers = test::run_capture("seq 1 100000");
  struct Case {
    size_t cap;
    size_t kept;
  } cases[] = {{1, 1}, {65536, 65536}, {numbers.size(), numbers.size()}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.cap);
    auto rq = capture(p);
    rq.max_output = c.cap;
    auto r = platform::run(rq);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_code, 0);  // the child wrote everything: nothing blocked it
    EXPECT_EQ(r->out, numbers.substr(0, c.kept));
    EXPECT_TRUE(r->out_cut);
  }
  // Output within the cap is kept whole.
  auto rq = capture(test::write_fake_engine(d.path(), "short", "printf 'tesseract 5\\n'"));
  rq.max_output = 12;
  auto r = platform::run(rq);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "tesseract 5\n");
  EXPECT_FALSE(r->out_cut);
}

// Running, not merely a zombie waiting for a parent that does not reap it.
bool alive(pid_t pid) {
  std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

pid_t read_pid(const std::string& file) {
  for (int i = 0; i < 200 && test::read_file(file).empty(); ++i) std::this_thread::sleep_for(10ms);
  return static_cast<pid_t>(std::stol(test::read_file(file)));
}

TEST(Process, TimeLimitKillsTheWholeProcessGroup) {
  test::TempDir d;
  // The grandchild keeps the pipe open; neither it nor the child may outlive the limit.
  auto p = test::write_fake_engine(d.path(), "hang", "sleep 300 & echo $! > '" + d.file("pid") + "'; wait");
  for (Stdio mode : {Stdio::Capture, Stdio::Inherit}) {
    std::filesystem::remove(d.file("pid"));
    auto start = std::chrono::steady_clock::now();
    auto r = platform::run(RunRequest{p, {}, mode, 300ms, {}});
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->timed_out);
    EXPECT_NE(r->exit_code, 0);
    EXPECT_LT(took, 20s);
    pid_t grandchild = read_pid(d.file("pid"));
    for (int i = 0; i < 100 && alive(grandchild); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(alive(grandchild));
  }
}

TEST(Process, InheritedHandlesAndExitCode) {
  test::TempDir d;
  auto p = test::write_fake_engine(d.path(), "w", "echo done > \"$1\"; exit 3");
  auto r = platform::run(RunRequest{p, {d.file("out")}, Stdio::Inherit, 0ms, {}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(test::read_file(d.file("out")), "done\n");
}

// An engine that talks and reads its standard input must not mix into the command runner's
// answers nor swallow the requests that follow.
TEST(Process, EnginesLeaveTheRunnersOwnStreamsAlone) {
  test::TempDir d;
  auto fake = test::write_fake_engine(
      d.path(), "tesseract",
      "case \"$1\" in --version) echo 'tesseract 5'; exit 0;; --list-langs) printf 'List:\\neng\\n'; exit 0;; esac\n"
      "echo chatter; cat > '" + d.file("stdin") + "'; echo text > \"$2.txt\"");
  json req1{{"cmd", "cmd_run_ocr"},
            {"args", {{"file", d.file("a.png")}, {"language", "eng"}, {"format", "txt"}, {"outputBase", d.file("a")},
                      {"tessCustom", fake}}}};
  json req2{{"cmd", "cmd_get_settings"}, {"args", json::object()}};
  test::write_file(d.file("requests"), req1.dump() + "\n" + req2.dump() + "\n");
  int status = 0;
  auto out = test::run_capture(std::string(PELVARO_INVOKE) + " --db '" + d.file("db") + "' --batch < '" +
                                   d.file("requests") + "' 2>/dev/null",
                               &status);
  EXPECT_EQ(status, 0);
  std::string want = json{{"ok", d.file("a.txt")}}.dump() + "\n" + R"({"ok":null})" + "\n";
  EXPECT_EQ(out, want);
  EXPECT_EQ(test::read_file(d.file("stdin")), "");
}

TEST(Process, TerminateAllChildrenEndsRunningEnginesAndRemovesTemporaryFolders) {
  test::TempDir d;
  auto p = test::write_fake_engine(d.path(), "hang", "sleep 300 & echo $! > '" + d.file("pid") + "'; wait");
  std::string folder = d.file("scratch");
  std::filesystem::create_directory(folder);
  platform::register_temp_folder(folder);
  std::expected<platform::RunResult, std::string> r;
  std::thread t([&] { r = platform::run(RunRequest{p, {}, Stdio::Inherit, 0ms, {}}); });
  pid_t grandchild = read_pid(d.file("pid"));
  platform::terminate_all_children();
  t.join();
  ASSERT_TRUE(r);
  EXPECT_NE(r->exit_code, 0);
  for (int i = 0; i < 100 && alive(grandchild); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(alive(grandchild));
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(WindowsCommandLine, QuotingFollowsTheRuntimesParsingRule) {
  struct Case {
    std::string arg, quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", R"("say \"hi\"")"},
      {R"(C:\Program Files\x\)", R"("C:\Program Files\x\\")"},
      {R"(C:\no\blanks\)", R"(C:\no\blanks\)"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(\\server\share)", R"(\\server\share)"},
      {"O'Brien", "O'Brien"},
  };
  for (auto& c : cases) EXPECT_EQ(platform::quote_windows_arg(c.arg), c.quoted) << c.arg;

  EXPECT_EQ(platform::windows_command_line(R"(C:\Program Files\LibreOffice\program\soffice.exe)",
                                           {"--headless", "--outdir", R"(C:\Out Dir\)", "a b.docx"}),
            R"("C:\Program Files\LibreOffice\program\soffice.exe" --headless --outdir "C:\Out Dir\\" "a b.docx")");
  EXPECT_EQ(platform::windows_command_line("powershell", {"-Command", "Write-Output 'OK'"}),
            R"(powershell -Command "Write-Output 'OK'")");
}

}  // namespace
