/*
 * Polls, times and limits work on the steady clock, so a change of the system time neither
 * stretches nor cuts them. Two guards end the process from a second thread. One is detached and
 * cannot be called off; the other shares a flag, a mutex and a condition variable with its owner,
 * whose destructor calls it off and joins it.
 */
#include "testing/wait.h"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace ov_testing {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    // A short nap rather than a spin: the thread being waited for may need this core.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // With a limit of zero or less the loop body does not run, and this is the one check made.
  return done();
}

int64_t MillisecondsTaken(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

void EndProcessAfter(std::chrono::milliseconds limit, int status) {
  std::thread([limit, status] {
    std::this_thread::sleep_for(limit);
    // _Exit runs no atexit handlers or static destructors, which could block behind the very call
    // that hangs.
    std::_Exit(status);
  }).detach();
}

HangGuard::HangGuard(std::string what, std::chrono::milliseconds limit) {
  watch_ = std::thread([this, what = std::move(what), limit] {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers a guard that went away before this thread began to wait, as well as
    // spurious wake-ups.
    if (done_.wait_for(lock, limit, [this] { return returned_; })) return;
    std::fprintf(stderr, "hang guard: %s did not return within %lld ms\n", what.c_str(),
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(1);
  });
}

HangGuard::~HangGuard() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    returned_ = true;
  }
  done_.notify_all();
  watch_.join();
}

}  // namespace ov_testing
