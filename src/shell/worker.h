#pragma once
// The threads that run commands: a quick lane for what the page needs at once (settings,
// history, document information, file bytes) and a long lane for everything else. Each lane
// runs its jobs one at a time, in arrival order; the lanes never wait for each other.
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

namespace pelvaro::shell {

enum class Lane { Quick, Long };

// The lane of a command: the store commands, document information and file bytes are quick;
// anything else (unknown names included) waits its turn on the long lane.
Lane lane_of(std::string_view command);

class CommandWorker {
 public:
  using Job = std::function<void()>;
  CommandWorker();
  ~CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  // Queues a job on its lane; after `stop` jobs are dropped.
  void post(Lane lane, Job job);
  // Drops the jobs that have not started, on both lanes; running ones finish on their own.
  void drop_queued();
  // Drops the queued jobs; running ones finish on their own. Returns whether both lanes are idle
  // within `grace`; a job still running then is the process exit's to end.
  bool stop(std::chrono::milliseconds grace);

 private:
  struct Queue {
    std::deque<Job> jobs;
    bool running = false;
  };
  void loop(Queue& q);
  bool idle() const;

  std::mutex mu_;
  std::condition_variable cv_;
  std::array<Queue, 2> queues_;
  bool stopping_ = false;
  std::array<std::thread, 2> threads_;
};

}  // namespace pelvaro::shell
