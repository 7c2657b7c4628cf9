// The command thread: one job at a time, in arrival order; closing drops what has not started.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "shell/worker.h"

using namespace pelvaro::shell;
using namespace std::chrono_literals;

TEST(CommandWorker, RunsJobsOneAtATimeInArrivalOrder) {
  std::mutex mu;
  std::vector<int> order;
  std::atomic<int> running{0}, max_running{0};
  std::promise<void> done;
  {
    CommandWorker w;
    for (int i = 0; i < 20; ++i) {
      w.post(Lane::Long, [&, i] {
        int now = ++running;
        max_running = std::max(max_running.load(), now);
        std::this_thread::sleep_for(i == 0 ? 50ms : 1ms);
        {
          std::lock_guard lk(mu);
          order.push_back(i);
        }
        --running;
        if (i == 19) done.set_value();
      });
    }
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  }
  std::vector<int> want;
  for (int i = 0; i < 20; ++i) want.push_back(i);
  EXPECT_EQ(order, want);
  EXPECT_EQ(max_running.load(), 1);
}

TEST(CommandWorker, StopDropsQueuedJobsAndReportsARunningOne) {
  CommandWorker w;
  std::promise<void> started;
  std::atomic<bool> release{false}, second_ran{false};
  w.post(Lane::Long, [&] {
    started.set_value();
    while (!release) std::this_thread::sleep_for(1ms);
  });
  w.post(Lane::Long, [&] { second_ran = true; });
  started.get_future().wait();
  EXPECT_FALSE(w.stop(50ms));  // still running
  release = true;
  EXPECT_TRUE(w.stop(5s));
  w.post(Lane::Long, [&] { second_ran = true; });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(second_ran);
}
