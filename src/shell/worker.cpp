#include "shell/worker.h"

namespace pelvaro::shell {

CommandWorker::CommandWorker() : thread_([this] { loop(); }) {}

CommandWorker::~CommandWorker() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
    queue_.clear();
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CommandWorker::post(Job job) {
  {
    std::lock_guard lk(mu_);
    if (stopping_) return;
    queue_.push_back(std::move(job));
  }
  cv_.notify_all();
}

bool CommandWorker::stop(std::chrono::milliseconds grace) {
  std::unique_lock lk(mu_);
  stopping_ = true;
  queue_.clear();
  cv_.notify_all();
  return cv_.wait_for(lk, grace, [this] { return !running_; });
}

void CommandWorker::loop() {
  std::unique_lock lk(mu_);
  for (;;) {
    cv_.wait(lk, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping
    Job job = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    lk.unlock();
    job();
    lk.lock();
    running_ = false;
    cv_.notify_all();
  }
}

}  // namespace pelvaro::shell
