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
// counterpart it is recursive for the owning thread, also across objects of the same name, and
// it is owned by a live thread: a thread that ends holding it abandons it (the file lock is
// released at once), and the next thread of this process to take it is told so, as a wait for
// an abandoned Windows mutex is; another process just takes the file lock.
class NamedMutex {
 public:
  // How a wait for the mutex ended. kAbandoned: taken from a thread of this process that ended
  // holding it, so what it guards may be half done.
  enum class Taken { kNo, kYes, kAbandoned };

  // Uses the lock folder and time-out of the device settings in force.
  explicit NamedMutex(const std::string& name);
  NamedMutex(const std::string& name, const std::string& lock_dir,
             std::chrono::milliseconds timeout = platform::kMachineLockTimeout);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Waits at most the time-out given at construction, and no longer than the wait budget in
  // force on this thread leaves (another process may hold the file lock forever, another thread
  // of this one may be waiting for it), then logs and gives kNo. kNo also when the lock file
  // cannot be opened or locked; the mutex is then not held. A time-out of 0 only tries.
  Taken Take();
  // Take(), where an abandoned mutex counts as taken (the callers go on, as on Windows).
  bool Lock() { return Take() != Taken::kNo; }
  // Gives up one level of this thread's hold. Refused (false, with a log line, nothing changed)
  // when this thread does not hold it: another thread's hold is never released for it.
  bool Unlock();

  const std::string& path() const { return path_; }

  struct Shared;

 private:
  enum class Taking { kTaken, kTakenAbandoned, kTimedOut, kNotALockFile, kFailed };
  Taking TakeBefore(std::chrono::steady_clock::time_point deadline);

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
