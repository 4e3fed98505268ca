#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/fsutil/file_lock.h"

namespace ovdev {

// A machine-wide mutex known by name, standing in for a Windows named mutex: a lock file
// "<lock folder>/<name>.lock" held with flock. The kernel drops the lock when its holder dies,
// so a mutex abandoned by a crashed process goes to the next waiter. Like its Windows
// counterpart it is recursive for the owning thread, also across objects of the same name.
class NamedMutex {
 public:
  // Uses the lock folder of the device settings in force.
  explicit NamedMutex(const std::string& name);
  NamedMutex(const std::string& name, const std::string& lock_dir,
             std::chrono::milliseconds timeout = platform::kMachineLockTimeout);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Waits at most the time-out given at construction (another process may hold the file lock
  // forever), then logs and fails. False when the lock file cannot be opened or locked; the
  // mutex is then not held.
  bool Lock();
  void Unlock();

  const std::string& path() const { return path_; }

  struct Shared;

 private:
  std::string path_;
  std::chrono::milliseconds timeout_;
  std::shared_ptr<Shared> shared_;
};

// Holds a NamedMutex for its scope.
class NamedMutexLock {
 public:
  explicit NamedMutexLock(NamedMutex& mutex) : mutex_(mutex), locked_(mutex.Lock()) {}
  ~NamedMutexLock() {
    if (locked_) mutex_.Unlock();
  }
  NamedMutexLock(const NamedMutexLock&) = delete;
  NamedMutexLock& operator=(const NamedMutexLock&) = delete;

  bool locked() const { return locked_; }

 private:
  NamedMutex& mutex_;
  bool locked_;
};

}  // namespace ovdev
