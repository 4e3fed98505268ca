#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace ov_testing {

// How long a test waits for what another thread or process does before it gives up.
inline constexpr std::chrono::milliseconds kWaitLimit{10000};

// Checks `done` until it holds or `limit` passes, letting other threads run in between; returns
// whether it held. `done` is checked once more at the deadline.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit);

// How many milliseconds `work` took: for a generous bound on a call that must not wait for
// another party (a clean-up facing a silent server), never for a speed goal.
int64_t MillisecondsTaken(const std::function<void()>& work);

// A hang guard for a child process (a death test): ends the process with `status` once `limit`
// passed, unless it ended before. For a call that must return and may instead wait for good.
void EndProcessAfter(std::chrono::milliseconds limit, int status);

// A hang guard for the call it is made around, one that must return and may instead wait for
// good (a blocking open, a join, the exit's stop): once `limit` passed before the guard goes away,
// it names `what` on stderr and ends the test's process with status 1, so the fault fails the test
// at once rather than at ctest's limit.
class HangGuard {
 public:
  explicit HangGuard(std::string what, std::chrono::milliseconds limit = kWaitLimit);
  ~HangGuard();
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool returned_ = false;
  std::thread watch_;
};

}  // namespace ov_testing
