/*
 * Builds an event from a flag, a mutex and a condition variable. Waiters sleep until the flag is
 * set, then pass through TakeSignal, which clears it for an automatic-reset event. Signals are not
 * counted: two in a row without a waiter let one later wait through.
 */
#include "base/synchronization/waitable_event.h"

#include <chrono>
#include <cstdint>

namespace base {

WaitableEvent::WaitableEvent(bool manual_reset, bool initially_signaled)
    : manual_reset_(manual_reset), signaled_(initially_signaled) {}

WaitableEvent::~WaitableEvent() = default;

void WaitableEvent::Reset() {
  std::lock_guard<std::mutex> hold(mutex_);
  signaled_ = false;
}

void WaitableEvent::Signal() {
  std::lock_guard<std::mutex> hold(mutex_);
  signaled_ = true;
  if (manual_reset_) {
    condition_.notify_all();
  } else {
    condition_.notify_one();
  }
}

bool WaitableEvent::TakeSignal() {
  if (!signaled_) return false;
  if (!manual_reset_) signaled_ = false;
  return true;
}

void WaitableEvent::Wait() {
  std::unique_lock<std::mutex> hold(mutex_);
  condition_.wait(hold, [this] { return signaled_; });
  // Runs under the same lock as the check, so two waiters cannot take one automatic-reset signal.
  TakeSignal();
}

bool WaitableEvent::TimedWait(const TimeDelta& max_time) {
  int64_t ms = max_time.InMilliseconds();
  if (ms > static_cast<int64_t>(UINT32_MAX) - 1) {
    // Does not fit the 32-bit millisecond wait (all bits set would mean "infinite" anyway).
    Wait();
    return true;
  }
  if (ms < 0) ms = 0;
  std::unique_lock<std::mutex> hold(mutex_);
  // A fixed deadline keeps spurious wake-ups from extending the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  if (!condition_.wait_until(hold, deadline, [this] { return signaled_; })) return false;
  return TakeSignal();
}

}  // namespace base
