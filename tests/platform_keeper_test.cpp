// The keeper between the application and an engine: a process of its own that holds none of the
// application's memory, leads the engine's group, and hands the engine its environment intact.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "support/engine_support.h"
#include "support/test_support.h"

using namespace pelvaro;
using namespace std::chrono_literals;

namespace {

// A "Field:  N kB" line of a /proc file, in kB; -1 when missing.
long kb_field(const std::string& file, const std::string& field) {
  std::ifstream f(file);
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

// While this process holds a large, touched allocation (a forked copy of it would share every
// page of it, and show them all as its own), the keeper of a running engine stays small.
TEST(Keeper, HoldsNoneOfTheApplicationsMemory) {
  constexpr size_t kBig = size_t{256} << 20;
  std::unique_ptr<char[]> big(new char[kBig]);
  std::memset(big.get(), 0x5a, kBig);

  std::stop_source stop;
  std::expected<platform::RunResult, std::string> result = std::unexpected("not run");
  std::thread runner([&] {
    platform::RunRequest req;
    req.program = "sleep";
    req.args = {"60"};
    req.stop = stop.get_token();
    result = platform::run(req);
  });

  test::ProcessEntry keeper, engine;
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end && !engine.pid;) {
    auto all = test::list_processes();
    for (auto& p : all)
      if (p.ppid == ::getpid() && p.state != 'Z') keeper = p;
    for (auto& p : all)
      if (keeper.pid && p.ppid == keeper.pid && p.name == "sleep" && p.state != 'Z') engine = p;
    if (!engine.pid) std::this_thread::sleep_for(10ms);
  }
  const std::string at = "/proc/" + std::to_string(keeper.pid);
  const long rss = kb_field(at + "/status", "VmRSS"), pss = kb_field(at + "/smaps_rollup", "Pss");
  stop.request_stop();
  runner.join();

  ASSERT_NE(engine.pid, 0) << "no engine under a keeper";
  EXPECT_EQ(keeper.name, "pelvaro-keeper");
  EXPECT_EQ(keeper.pgrp, keeper.pid);  // leads the group the engine runs in
  EXPECT_EQ(engine.pgrp, keeper.pid);
  EXPECT_GT(rss, 0);
  EXPECT_LT(rss, 8 * 1024) << "kB resident";
  EXPECT_LT(pss, 4 * 1024) << "kB proportional";
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->stopped);
  EXPECT_EQ(big[kBig - 1], 0x5a);
}

// The engine's environment is the application's, with the request's variables over it; the
// keeper's own start leaves no trace in it.
TEST(Keeper, EngineGetsTheApplicationsEnvironmentAndTheRequestsVariables) {
  test::TempDir d;
  ::setenv("PELVARO_KEEPER_A", "from the application", 1);
  ::setenv("PELVARO_KEEPER_B", "kept", 1);
  auto show = test::write_fake_engine(d.path(), "show env",
                                      "printf '%s|%s|%s|%s\\n' \"$PELVARO_KEEPER_A\" \"$PELVARO_KEEPER_B\" "
                                      "\"${PELVARO_KEEPER_C-unset}\" \"$#\"");
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{}, {}, "from the application|kept|unset|0\n"},
      {{}, {"one", ""}, "from the application|kept|unset|2\n"},
      {{{"PELVARO_KEEPER_A", "from the request"}}, {"x"}, "from the request|kept|unset|1\n"},
      {{{"PELVARO_KEEPER_C", "Tiếng Việt = 1"}}, {}, "from the application|kept|Tiếng Việt = 1|0\n"},
  };
  for (const auto& c : cases) {
    platform::RunRequest req;
    req.program = show;
    req.args = c.args;
    req.env = c.env;
    auto r = platform::run(req);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->exit_code, 0);
    EXPECT_EQ(r->out, c.want);
  }
  ::unsetenv("PELVARO_KEEPER_A");
  ::unsetenv("PELVARO_KEEPER_B");
}

}  // namespace
