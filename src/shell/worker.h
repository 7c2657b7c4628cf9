#pragma once
// The one thread that runs commands: one at a time, in arrival order.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace pelvaro::shell {

class CommandWorker {
 public:
  using Job = std::function<void()>;
  CommandWorker();
  ~CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  // Queues a job; after `stop` jobs are dropped.
  void post(Job job);
  // Drops the queued jobs; the one running finishes on its own. Returns whether the worker is idle
  // within `grace`; a job still running then is the process exit's to end.
  bool stop(std::chrono::milliseconds grace);

 private:
  void loop();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  bool running_ = false;
  std::thread thread_;
};

}  // namespace pelvaro::shell
