#pragma once

#include <atomic>
#include <cstdint>

namespace ov_base {

// Reader/writer spin lock with writer preference; not re-entrant.
class RWSpinLock {
 public:
  // Mode 0 yields between attempts, 1 sleeps for wait_us, other values retry at once.
  RWSpinLock(uint32_t wait_mode = 0, uint64_t wait_us = 100)
      : wait_mode_(wait_mode), wait_us_(wait_us) {}
  RWSpinLock(const RWSpinLock&) = delete;
  RWSpinLock& operator=(const RWSpinLock&) = delete;

  // Whether a writer holds or waits for the lock.
  bool writer_pending() const { return writer_.load() != 0; }

  class WriteGuard {
   public:
    explicit WriteGuard(RWSpinLock* lock);
    ~WriteGuard();
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

   private:
    RWSpinLock* lock_;
    bool exclusive_ = true;
    bool owns_ = false;
  };

  class ReadGuard {
   public:
    explicit ReadGuard(RWSpinLock* lock);
    ~ReadGuard();
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

   private:
    RWSpinLock* lock_;
    bool exclusive_ = false;
    bool owns_ = false;
  };

 private:
  void Pause() const;

  uint32_t wait_mode_;
  uint64_t wait_us_;
  std::atomic<uint8_t> writer_{0};
  std::atomic<int64_t> readers_{0};
};

}  // namespace ov_base
