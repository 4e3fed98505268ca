#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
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
  // Uses the lock folder and time-out of the device settings in force.
  explicit NamedMutex(const std::string& name);
  NamedMutex(const std::string& name, const std::string& lock_dir,
             std::chrono::milliseconds timeout = platform::kMachineLockTimeout);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Waits at most the time-out given at construction, and no longer than the wait budget in
  // force on this thread leaves (another process may hold the file lock forever, another thread
  // of this one may be waiting for it), then logs and fails. False when the lock file cannot be
  // opened or locked; the mutex is then not held.
  bool Lock();
  void Unlock();

  const std::string& path() const { return path_; }

  struct Shared;

 private:
  enum class Taking { kTaken, kTimedOut, kNotALockFile, kFailed };
  Taking TakeBefore(std::chrono::steady_clock::time_point deadline);
  // Hands the in-process lock to the next waiting thread; called with Shared::mutex held.
  void Release();

  std::string path_;
  std::chrono::milliseconds timeout_;
  std::shared_ptr<Shared> shared_;
};

// The time the named mutexes of one lookup may wait in all. A lookup of the device id takes up to
// six of them, and any local user can hold one forever: the time-out must not be paid at each.
// While a Scope is in force on a thread, every NamedMutex::Lock there waits at most what the
// budget has left and uses up what it waited; a lock given up at its time-out leaves nothing, so
// the rest of the lookup tries its locks once without waiting.
class NamedMutexWaitBudget {
 public:
  explicit NamedMutexWaitBudget(std::chrono::milliseconds total);
  NamedMutexWaitBudget(const NamedMutexWaitBudget&) = delete;
  NamedMutexWaitBudget& operator=(const NamedMutexWaitBudget&) = delete;

  std::chrono::milliseconds left() const;
  // Whether a named mutex was kept from this budget's lookup by someone else: held elsewhere past
  // its time-out, or an entry is in its lock file's place that cannot be opened as a lock file
  // (a link, a FIFO or a folder any local user may put there).
  bool withheld() const { return withheld_.load(); }

  // Makes `budget` the one of this thread's named mutexes for the scope's life; scopes nest.
  class Scope {
   public:
    explicit Scope(NamedMutexWaitBudget& budget);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    NamedMutexWaitBudget* previous_;
  };

 private:
  friend class NamedMutex;
  // The budget in force on this thread, or null.
  static NamedMutexWaitBudget* Current();
  void Spend(std::chrono::steady_clock::duration waited);
  void SpendAll();
  void NoteWithheld() { withheld_.store(true); }

  std::atomic<int64_t> left_ns_;
  std::atomic<bool> withheld_{false};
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
