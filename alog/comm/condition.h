// A condition with an in-advance flag: a notification made in advance is not lost when nobody
// waits yet, so the next wait returns at once.
#pragma once

#include <atomic>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <cstdint>

class Condition {
 public:
  // Waits until notified or `millis` have passed on the monotonic clock, not less.
  void wait(long millis);
  void notifyAll(bool in_advance = false);
  // How many threads wait right now (for tests that must know the waiter sleeps).
  int waiters() const { return waiters_.load(std::memory_order_acquire); }

 private:
  boost::condition_variable condition_;
  boost::mutex mutex_;
  int anyway_notify_ = 0;                   // the in-advance flag, guarded by mutex_
  std::atomic<uint64_t> notifications_{0};  // tells a notified waiter from one woken for nothing
  std::atomic<int> waiters_{0};
};
