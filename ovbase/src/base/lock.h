#pragma once

#include <mutex>

namespace base {

// The runtime's one mutual-exclusion primitive. Re-entrant on the owning thread: a thread that
// holds it may acquire it again and must release it as often.
class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void Acquire();
  void Release();

 private:
  std::recursive_mutex mutex_;
};

// Holds a lock for the length of one block.
class AutoLock {
 public:
  explicit AutoLock(Lock& lock) : lock_(lock) { lock_.Acquire(); }
  ~AutoLock() { lock_.Release(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  Lock& lock_;
};

}  // namespace base
