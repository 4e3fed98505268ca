#pragma once

#include <memory>
#include <string>

namespace ovdev {

// A machine-wide mutex known by name, standing in for a Windows named mutex: a lock file
// "<lock folder>/<name>.lock" held with flock. The kernel drops the lock when its holder dies,
// so a mutex abandoned by a crashed process goes to the next waiter. Like its Windows
// counterpart it is recursive for the owning thread, also across objects of the same name.
class NamedMutex {
 public:
  // Uses the lock folder of the device settings in force.
  explicit NamedMutex(const std::string& name);
  NamedMutex(const std::string& name, const std::string& lock_dir);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Waits without time limit. False when the lock file cannot be opened or locked; the mutex
  // is then not held.
  bool Lock();
  void Unlock();

  const std::string& path() const { return path_; }

  struct Shared;

 private:
  std::string path_;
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
