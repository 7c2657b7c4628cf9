// Engines end with the program that started them: on a termination signal, and when the program
// is killed outright. The program here is the real command runner, recognising a PDF with a
// stand-in Tesseract that hangs with a child of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "support/engine_support.h"
#include "support/pdf_fixtures.h"
#include "support/test_support.h"

using namespace pelvaro;
using namespace std::chrono_literals;

namespace {

// Orphans of the killed program come to this process (a subreaper), which reaps them, so a
// zombie never passes for a living process.
void reap_orphans() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// Processes of the group that are still alive.
std::vector<pid_t> group_members(pid_t pgid) {
  reap_orphans();
  std::vector<pid_t> out;
  for (auto& p : test::list_processes())
    if (p.pgrp == pgid && p.state != 'Z') out.push_back(p.pid);
  return out;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds within = 30s) {
  auto end = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

struct Engine {
  pid_t shell = 0, child = 0, group = 0;
  std::string list;  // the page list it was given, inside the run's temporary folder
};

class EngineLifetime : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    tmp = dir.file("tmp");
    std::filesystem::create_directory(tmp);
    fake = test::write_fake_engine(
        dir.path(), "tesseract",
        "case \"$1\" in\n"
        "  --version) echo 'tesseract 5.3.0'; exit 0 ;;\n"
        "  --list-langs) printf 'List of available languages in \"/x/\" (2):\\neng\\nvie\\n'; exit 0 ;;\n"
        "esac\n"
        "sleep 300 &\n"
        "echo \"$$ $! $(cut -d' ' -f5 /proc/$$/stat) $1\" >> '" + dir.file("engines") + "'\n"
        "wait");
    // Three pages: as many recognition processes at once as the machine allows, up to three.
    test::make_pdf(dir.file("scan.pdf"), {.pages = 3, .width = 144, .height = 144});
  }

  // The command runner recognising scan.pdf; returns its pid once the stand-in engines run.
  pid_t start_runner(std::vector<Engine>& engines) {
    json args{{"file", dir.file("scan.pdf")}, {"language", "eng"}, {"format", "searchable_pdf"},
              {"outputBase", dir.file("scan_ocr")}, {"tessCustom", fake}};
    std::string db = dir.file("db"), payload = args.dump();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("TMPDIR", tmp.c_str(), 1);
      ::setenv("LOCALAPPDATA", dir.path().c_str(), 1);
      int log = ::open(dir.file("runner.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(log, 1);
      ::dup2(log, 2);
      ::execl(PELVARO_INVOKE, PELVARO_INVOKE, "--db", db.c_str(), "cmd_run_ocr", payload.c_str(), nullptr);
      ::_exit(127);
    }
    // A loaded machine can take a while to get there; a runner that ended says why.
    int status = 0;
    bool ended = false;
    EXPECT_TRUE(eventually([&] {
      if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
      return ended || test::file_exists(dir.file("engines"));
    }, 120s) && !ended)
        << "no engine started; runner " << (ended ? "ended with status " + std::to_string(status) : "still running")
        << ", its output: " << test::read_file(dir.file("runner.log"));
    std::this_thread::sleep_for(300ms);  // the other groups' engines, if any
    std::istringstream in(test::read_file(dir.file("engines")));
    for (Engine e; in >> e.shell >> e.child >> e.group >> e.list;) engines.push_back(e);
    return pid;
  }

  test::TempDir dir;
  std::string tmp, fake;
};

TEST_P(EngineLifetime, NoProcessOfTheEnginesGroupOutlivesTheRunner) {
  const int sig = GetParam();
  std::vector<Engine> engines;
  pid_t runner = start_runner(engines);
  ASSERT_FALSE(engines.empty());
  for (auto& engine : engines) {
    // Each engine and its child share a group of their own, apart from the runner's.
    EXPECT_NE(engine.group, ::getpgid(runner));
    EXPECT_EQ(::getpgid(engine.child), engine.group);
  }
  const std::string run_folder = std::filesystem::path(engines[0].list).parent_path().parent_path().string();
  EXPECT_TRUE(std::filesystem::is_directory(run_folder)) << engines[0].list;

  ASSERT_EQ(::kill(runner, sig), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(runner, &status, 0), runner);
  // It ends by the signal it got, as it would without handling it.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), sig);

  for (auto& engine : engines)
    EXPECT_TRUE(eventually([&] { return group_members(engine.group).empty(); }, 10s))
        << group_members(engine.group).size() << " left in group " << engine.group;
  if (sig != SIGKILL) {
    // A catchable signal also leaves no rendered pages behind.
    EXPECT_FALSE(std::filesystem::exists(run_folder));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, EngineLifetime, ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGKILL),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A termination signal is taken by whichever thread does not block it. Here the only thread that
// could take it when it comes is the one that does the ending's work, waiting in read: the signal
// must still end the process, once another thread can take it. (ThreadSanitizer runs a handler for
// a thread waiting in read only once the read returns.)
TEST(TerminationSignals, EndTheProcessWhileEveryOtherThreadBlocksThem) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    pid_t pid = ::fork();
    if (pid == 0) {
      platform::end_children_on_termination_signals();
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, sig);
      pthread_sigmask(SIG_BLOCK, &set, nullptr);
      ::kill(::getpid(), sig);
      std::this_thread::sleep_for(200ms);
      pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
      std::this_thread::sleep_for(60s);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
  }
}

}  // namespace
