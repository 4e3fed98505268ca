#include "condition.h"

#include <algorithm>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <chrono>

void Condition::wait(long millis) {
  boost::unique_lock<boost::mutex> lock(mutex_);
  if (anyway_notify_ == 1) {
    anyway_notify_ = 0;
    return;
  }
  // Timed on the monotonic clock, so a change of the system time neither cuts nor stretches the
  // wait; a wake-up that no notification caused waits again for the rest.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(0L, millis));
  const uint64_t seen = notifications_.load(std::memory_order_acquire);
  waiters_.fetch_add(1, std::memory_order_acq_rel);
  while (notifications_.load(std::memory_order_acquire) == seen) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    // Rounded up, so the wait does not end short of the deadline.
    const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - now);
    condition_.timed_wait(lock, boost::posix_time::microseconds(left.count()));
  }
  waiters_.fetch_sub(1, std::memory_order_acq_rel);
  anyway_notify_ = 0;
}

void Condition::notifyAll(bool in_advance) {
  if (in_advance) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    anyway_notify_ = 1;
  }
  notifications_.fetch_add(1, std::memory_order_acq_rel);
  condition_.notify_all();
}
