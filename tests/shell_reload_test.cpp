// Reloads after web-process crashes: a few within a minute, never a loop.
#include <gtest/gtest.h>

#include "shell/reload.h"

using pelvaro::shell::ReloadBudget;
using namespace std::chrono_literals;

TEST(ReloadBudget, AFewCrashesAMinuteReloadAndALoopStops) {
  struct Case {
    const char* what;
    std::vector<std::chrono::milliseconds> crashes;  // after the start
    std::vector<bool> allowed;
  };
  // Up to three reloads are allowed within a minute, and further crashes in that minute are
  // refused. A crash exactly 60s after the first is allowed again, so a crash a full minute old no
  // longer counts against the budget.
  const Case cases[] = {
      {"one crash", {0ms}, {true}},
      {"three in a row", {0ms, 100ms, 200ms}, {true, true, true}},
      {"the fourth within the minute stops", {0ms, 1s, 2s, 3s}, {true, true, true, false}},
      {"a loop stays stopped", {0ms, 1s, 2s, 3s, 4s, 5s}, {true, true, true, false, false, false}},
      {"a minute after the first, one more", {0ms, 1s, 2s, 60s}, {true, true, true, true}},
      {"crashes an hour apart always reload", {0ms, 3600s, 7200s, 10800s, 14400s}, {true, true, true, true, true}},
  };
  for (const auto& c : cases) {
    ReloadBudget budget;
    const auto start = ReloadBudget::Clock::now();
    std::vector<bool> got;
    // Each case uses a fresh budget and offsets from one start time, so the answers depend only on
    // the gaps between crashes.
    for (auto at : c.crashes) got.push_back(budget.allow(start + at));
    EXPECT_EQ(got, c.allowed) << c.what;
  }
}
