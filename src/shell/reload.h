#pragma once
// After a web-process crash the page is loaded again, but not in a loop: a page that dies again
// right after every load would otherwise spin the machine.
#include <chrono>
#include <deque>

namespace pelvaro::shell {

class ReloadBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxReloads = 3;
  static constexpr std::chrono::seconds kWindow{60};

  // Whether a crash at `now` may reload the page; each allowed reload is counted.
  bool allow(Clock::time_point now) {
    while (!recent_.empty() && now - recent_.front() >= kWindow) recent_.pop_front();
    if (recent_.size() >= kMaxReloads) return false;
    recent_.push_back(now);
    return true;
  }

 private:
  std::deque<Clock::time_point> recent_;
};

}  // namespace pelvaro::shell
