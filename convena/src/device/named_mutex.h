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
// an abandoned Windows mutex is, whether or not an object of the name lived meanwhile; another
// process just takes the file lock.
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

  // Waits at most the time-out given at construction, and never past the deadline of the wait
  // budget in force on this thread (another process may hold the file lock forever, another
  // thread of this one may be waiting for it), then logs and gives kNo. A wait that times out
  // ends at its deadline or after it, never before. kNo also when the lock file cannot be opened
  // or locked; the mutex is then not held. A time-out of 0 only tries.
  Taken Take();
  // Take(), where an abandoned mutex counts as taken (the callers go on, as on Windows).
  bool Lock() { return Take() != Taken::kNo; }
  // Gives up one level of this thread's hold. Refused (false, with a log line, nothing changed)
  // when this thread does not hold it: another thread's hold is never released for it.
  bool Unlock();

  const std::string& path() const { return path_; }

  // How many names this process keeps state for: those with a live object, or held by a thread,
  // or abandoned and not yet told to a taker. Others are forgotten.
  static size_t KnownNames();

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
// The budget is one deadline, `total` after the budget is made (when the lookup starts). While a
// Scope is in force on a thread, every NamedMutex::Take there waits no later than that deadline,
// so a lookup whose lock is held elsewhere gives up once `total` has passed since it started, and
// not before. A lock given up at its own shorter time-out moves the deadline to that moment, so
// the rest of the lookup tries its locks once without waiting.
class NamedMutexWaitBudget {
 public:
  using Clock = std::chrono::steady_clock;

  explicit NamedMutexWaitBudget(std::chrono::milliseconds total);
  NamedMutexWaitBudget(const NamedMutexWaitBudget&) = delete;
  NamedMutexWaitBudget& operator=(const NamedMutexWaitBudget&) = delete;

  // The moment every wait of the lookup ends at, at the latest.
  Clock::time_point deadline() const { return Clock::time_point(Clock::duration(deadline_)); }
  // What is left until the deadline in whole milliseconds, rounded up so that a wait for it does
  // not end before the deadline; 0 once the deadline has passed.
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
  // Brings the deadline forward to now: nothing is left to wait for.
  void SpendAll();
  void NoteWithheld() { withheld_.store(true); }

  std::atomic<Clock::rep> deadline_;  // since the clock's epoch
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
