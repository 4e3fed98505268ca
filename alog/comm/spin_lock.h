// A spin lock on one word (0 free, 1 held) with a growing pause and a yield, and its scoped lock.
#pragma once

#include <sched.h>

#include <atomic>

#include "alog/alog_assert.h"

// Serializes threads by spinning: the acquiring exchange pairs with the releasing store in unlock,
// so a new holder sees the last one's writes. A holder that locks again spins forever. The scoped
// lock's flag lets it drop and retake the lock, and its destructor releases only what is still
// held.
class SpinLock {
 public:
  void lock() {
    unsigned spins = 2;
    int expected = 0;
    while (!word_.compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      // A failed exchange leaves the word's value here; kept at 1, the next try would match a held
      // lock.
      expected = 0;
      for (unsigned i = 0; i < spins; ++i) Pause();
      spins *= 2;
      // After pauses of 2, 4 and 8 rounds spins reaches 16, so the thread yields and starts again
      // at 2.
      if (spins > 15) {
        sched_yield();
        spins = 2;
      }
    }
  }
  bool trylock() {
    int expected = 0;
    return word_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                         std::memory_order_relaxed);
  }
  void unlock() { word_.store(0, std::memory_order_release); }

 private:
  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  std::atomic<int> word_{0};
};

class ScopedSpinLock {
 public:
  explicit ScopedSpinLock(SpinLock& lock) : lock_(lock) { lock_.lock(); }
  ~ScopedSpinLock() {
    if (islocked_) lock_.unlock();
  }
  ScopedSpinLock(const ScopedSpinLock&) = delete;
  ScopedSpinLock& operator=(const ScopedSpinLock&) = delete;

  void lock() {
    if (islocked_) return;
    lock_.lock();
    islocked_ = true;
  }
  void unlock() {
    ALOG_CHECK("alog/comm/thread/lock", 67, islocked_, "islocked_");
    // The check only logs, so this return keeps another holder's lock from being released.
    if (!islocked_) return;
    lock_.unlock();
    islocked_ = false;
  }
  bool islocked() const { return islocked_; }

 private:
  SpinLock& lock_;
  bool islocked_ = true;
};
