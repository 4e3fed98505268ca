/*
 * Writers claim a flag first and then wait for the reader count to drain; readers count themselves
 * in, then back out if they see the flag, so a waiting writer holds off new readers.
 */
#include "ov_base/rw_spin_lock.h"

#include <chrono>
#include <thread>

namespace ov_base {

void RWSpinLock::Pause() const {
  if (wait_mode_ == 0) {
    std::this_thread::yield();
  } else if (wait_mode_ == 1) {
    std::this_thread::sleep_for(std::chrono::microseconds(wait_us_));
  }
}

RWSpinLock::WriteGuard::WriteGuard(RWSpinLock* lock) : lock_(lock) {
  uint8_t expected = 0;
  while (!lock_->writer_.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
    // A failed exchange stores the value it saw in expected; left at 1, the next attempt would
    // match another writer's claim.
    expected = 0;
    lock_->Pause();
  }
  while (lock_->readers_.load(std::memory_order_acquire) > 0) lock_->Pause();
  owns_ = true;
}

RWSpinLock::WriteGuard::~WriteGuard() {
  if (owns_ && exclusive_) lock_->writer_.store(0, std::memory_order_release);
}

RWSpinLock::ReadGuard::ReadGuard(RWSpinLock* lock) : lock_(lock) {
  for (;;) {
    lock_->readers_.fetch_add(1, std::memory_order_acquire);
    if (lock_->writer_.load(std::memory_order_acquire) == 0) break;
    // Keeping the count while waiting would deadlock with the writer, which waits for zero.
    lock_->readers_.fetch_sub(1, std::memory_order_release);
    while (lock_->writer_.load(std::memory_order_acquire) != 0) lock_->Pause();
  }
  owns_ = true;
}

RWSpinLock::ReadGuard::~ReadGuard() {
  if (owns_ && !exclusive_) lock_->readers_.fetch_sub(1, std::memory_order_release);
}

}  // namespace ov_base
