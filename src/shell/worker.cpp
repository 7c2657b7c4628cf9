/*
 * Runs posted jobs on two threads, one per lane, each thread serving its own deque under one
 * shared mutex and condition variable. A loop pops the front job, marks its queue running, drops
 * the lock while the job runs, then clears the flag and notifies, which lets stop's timed wait see
 * both lanes idle. stop and the destructor both set stopping_ and clear the queues, so only jobs
 * already running still finish.
 */
#include "shell/worker.h"

#include <algorithm>

namespace pelvaro::shell {

Lane lane_of(std::string_view command) {
  // None of these starts an engine or writes a document; the store ones share DbState's lock.
  static constexpr std::string_view kQuick[] = {
      "cmd_get_settings", "cmd_save_settings", "cmd_get_tasks",       "cmd_save_task",
      "cmd_clear_tasks",  "cmd_get_pdf_info",  "cmd_read_file_bytes",
  };
  // A name not in the list, the empty one included, goes to the long lane.
  return std::ranges::find(kQuick, command) != std::end(kQuick) ? Lane::Quick : Lane::Long;
}

CommandWorker::CommandWorker() {
  // Thread i serves queues_[i], so a lane's enum value is its index.
  for (size_t i = 0; i < threads_.size(); ++i) threads_[i] = std::thread([this, i] { loop(queues_[i]); });
}

CommandWorker::~CommandWorker() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
    for (auto& q : queues_) q.jobs.clear();
  }
  cv_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

void CommandWorker::post(Lane lane, Job job) {
  {
    std::lock_guard lk(mu_);
    if (stopping_) return;
    queues_[static_cast<size_t>(lane)].jobs.push_back(std::move(job));
  }
  cv_.notify_all();
}

void CommandWorker::drop_queued() {
  std::lock_guard lk(mu_);
  for (auto& q : queues_) q.jobs.clear();
}

bool CommandWorker::idle() const {
  return std::ranges::none_of(queues_, [](const Queue& q) { return q.running; });
}

bool CommandWorker::stop(std::chrono::milliseconds grace) {
  std::unique_lock lk(mu_);
  stopping_ = true;
  for (auto& q : queues_) q.jobs.clear();
  cv_.notify_all();
  return cv_.wait_for(lk, grace, [this] { return idle(); });
}

void CommandWorker::loop(Queue& q) {
  std::unique_lock lk(mu_);
  for (;;) {
    cv_.wait(lk, [&] { return stopping_ || !q.jobs.empty(); });
    if (q.jobs.empty()) return;  // stopping
    Job job = std::move(q.jobs.front());
    q.jobs.pop_front();
    q.running = true;
    lk.unlock();
    job();
    // The job's captures go before the lane counts as idle.
    job = nullptr;
    lk.lock();
    q.running = false;
    cv_.notify_all();
  }
}

}  // namespace pelvaro::shell
