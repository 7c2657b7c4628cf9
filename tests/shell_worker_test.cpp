// The command lanes: each runs one job at a time, in arrival order, and neither waits for the
// other; closing or a dead page drops what has not started.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "shell/worker.h"
#include "support/test_support.h"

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
      // Job 0 sleeps 50ms and the others 1ms, so any second thread taking job 1 would finish it
      // first and break the order. The running counter records any overlap in max_running.
      w.post(Lane::Long, [&, i] {
        int now = ++running;
        max_running = std::max(max_running.load(), now);
        std::this_thread::sleep_for(i == 0 ? 50ms : 1ms);
        {
          std::lock_guard lk(mu);
          order.push_back(i);
        }
        --running;
        // Job 19 sets done only after its own push, so every push has happened once the wait
        // returns.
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
  // A 50ms stop fails while the first job still spins. Once the job is released, stop succeeds and
  // the queued second job is dropped; a job posted after the stop never runs either.
  EXPECT_FALSE(w.stop(50ms));  // still running
  release = true;
  EXPECT_TRUE(w.stop(5s));
  w.post(Lane::Long, [&] { second_ran = true; });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(second_ran);
}

TEST(CommandWorker, LaneOfEachCommand) {
  const std::pair<const char*, Lane> cases[] = {
      {"cmd_get_settings", Lane::Quick},     {"cmd_save_settings", Lane::Quick},
      {"cmd_get_tasks", Lane::Quick},        {"cmd_save_task", Lane::Quick},
      {"cmd_clear_tasks", Lane::Quick},      {"cmd_get_pdf_info", Lane::Quick},
      {"cmd_read_file_bytes", Lane::Quick},  {"cmd_merge_pdfs", Lane::Long},
      {"cmd_run_ocr", Lane::Long},           {"cmd_convert_office_to_pdf", Lane::Long},
      {"cmd_get_engine_status", Lane::Long}, {"cmd_compress_pdf", Lane::Long},
      {"cmd_text_to_pdf", Lane::Long},       {"cmd_open_in_explorer", Lane::Long},
      // Near misses are unknown commands: they wait their turn like any other.
      {"CMD_GET_SETTINGS", Lane::Long},      {"cmd_get_settings ", Lane::Long},
      {"cmd_get_setting", Lane::Long},       {"", Lane::Long},
  };
  // Settings, task history, PDF info and raw byte reads run on the Quick lane. Every other listed
  // command, and every unknown name, runs on the Long lane.
  for (auto [name, lane] : cases) EXPECT_EQ(lane_of(name), lane) << '"' << name << '"';
}

TEST(CommandWorker, QuickJobsDoNotWaitBehindALongOne) {
  CommandWorker w;
  std::promise<void> release, long_started, quick_done, long_done;
  std::atomic<bool> second_long_started{false};
  std::mutex mu;
  std::vector<std::string> order;
  auto note = [&](std::string s) {
    std::lock_guard lk(mu);
    order.push_back(std::move(s));
  };
  // The first long job waits on a shared future, so it holds the Long lane while quick jobs are
  // posted, and the second long job queues behind it.
  w.post(Lane::Long, [&, released = release.get_future().share()] {
    long_started.set_value();
    released.wait();
    note("long 1");
  });
  w.post(Lane::Long, [&] {
    second_long_started = true;
    note("long 2");
    long_done.set_value();
  });
  // Quick jobs are posted only after the long job has started. Their finishing first therefore
  // shows they run on their own lane, not that they jumped a shared queue.
  long_started.get_future().wait();
  for (int i = 0; i < 3; ++i) {
    w.post(Lane::Quick, [&, i] {
      note("quick " + std::to_string(i));
      if (i == 2) quick_done.set_value();
    });
  }
  ASSERT_EQ(quick_done.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(second_long_started);  // long jobs stay one at a time
  release.set_value();
  ASSERT_EQ(long_done.get_future().wait_for(10s), std::future_status::ready);
  std::lock_guard lk(mu);
  // Quick jobs appear in posting order, then the two long jobs in theirs.
  EXPECT_EQ(order, (std::vector<std::string>{"quick 0", "quick 1", "quick 2", "long 1", "long 2"}));
}

// A lane busy with a job that waits for `gate`; `started` is set once it runs.
void block(CommandWorker& w, Lane lane, std::shared_future<void> gate, std::promise<void>& started) {
  // started is captured by reference, so the caller must keep it alive until the job has run.
  w.post(lane, [gate, &started] {
    started.set_value();
    gate.wait();
  });
}

TEST(CommandWorker, DroppingQueuedJobsEmptiesBothLanesAndKeepsTheWorker) {
  CommandWorker w;
  std::promise<void> open, quick_started, long_started;
  auto gate = open.get_future().share();
  block(w, Lane::Quick, gate, quick_started);
  block(w, Lane::Long, gate, long_started);
  quick_started.get_future().wait();
  long_started.get_future().wait();
  std::atomic<int> dropped_ran{0};
  // Both lanes are held by blocked jobs, so these two posts are certainly still queued when
  // drop_queued runs.
  for (Lane lane : {Lane::Quick, Lane::Long}) w.post(lane, [&] { ++dropped_ran; });
  w.drop_queued();
  // The gate opens only after the drop, so the blocked jobs finish while the dropped ones never
  // start.
  open.set_value();
  // Both lanes still take new work after the drop.
  std::promise<void> quick_after, long_after;
  w.post(Lane::Quick, [&] { quick_after.set_value(); });
  w.post(Lane::Long, [&] { long_after.set_value(); });
  ASSERT_EQ(quick_after.get_future().wait_for(10s), std::future_status::ready);
  ASSERT_EQ(long_after.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(dropped_ran.load(), 0);
}

TEST(CommandWorker, StopWaitsForARunningJobOnEitherLane) {
  for (Lane lane : {Lane::Quick, Lane::Long}) {
    CommandWorker w;
    std::promise<void> open, started;
    block(w, lane, open.get_future().share(), started);
    started.get_future().wait();
    std::atomic<bool> queued_ran{false};
    w.post(lane == Lane::Quick ? Lane::Long : Lane::Quick, [&] { queued_ran = true; });
    // Stop fails within 50ms because the blocked job is still running, whichever lane holds it.
    EXPECT_FALSE(w.stop(50ms));
    open.set_value();
    EXPECT_TRUE(w.stop(5s));
    // The other lane's job may have run before the stop; nothing posted after it does.
    std::atomic<bool> late_ran{false};
    w.post(lane, [&] { late_ran = true; });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(late_ran);
  }
}

// Store commands reach the one connection from both lanes at once: every write lands, every
// read sees whole rows.
TEST(CommandWorker, StoreCommandsFromBothLanesKeepTheDatabaseWhole) {
  pelvaro::test::Invoker inv;
  constexpr int kEach = 100;
  std::atomic<int> failures{0}, finished{0};
  std::promise<void> all_done;
  {
    CommandWorker w;
    for (int i = 0; i < kEach; ++i) {
      for (Lane lane : {Lane::Quick, Lane::Long}) {
        std::string id = (lane == Lane::Quick ? "q" : "l") + std::to_string(i);
        // Each job saves a task with its own id and then lists all tasks. With 200 distinct ids, a
        // final count of 200 shows that no write was lost.
        w.post(lane, [&, id] {
          pelvaro::json task = {{"id", id},          {"toolId", "merge"},       {"toolName", "Gộp PDF"},
                                {"inputFiles", {"/a.pdf"}}, {"outputFiles", pelvaro::json::array()},
                                {"status", "completed"}, {"progress", 100},   {"startedAt", id},
                                {"inputSize", 1},     {"outputSize", 2}};
          if (!inv.call("cmd_save_task", pelvaro::json{{"task", task}}).ok()) ++failures;
          // A limit of 1000 is above the 200 tasks written, so no listing is ever cut short.
          auto listed = inv.call("cmd_get_tasks", pelvaro::json{{"limit", 1000}});
          if (!listed.ok() || !pelvaro::json::parse(listed.body).is_array()) ++failures;
          if (++finished == 2 * kEach) all_done.set_value();
        });
      }
    }
    // The inner block ends right after this wait, so the worker is gone before the final count is
    // taken.
    ASSERT_EQ(all_done.get_future().wait_for(60s), std::future_status::ready);
  }
  EXPECT_EQ(failures.load(), 0);
  auto listed = inv.call("cmd_get_tasks", pelvaro::json{{"limit", 1000}});
  EXPECT_EQ(pelvaro::json::parse(listed.body).size(), 2u * kEach);
}
