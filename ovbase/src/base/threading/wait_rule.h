// May the calling thread wait for other threads here, or run work that waits for them: the one
// answer every wait of a library's teardown asks (a join, a wait for the calls in flight, for
// borrowed references, for the jobs before it, for a let-go).
//
// - No wait waits for the calling thread itself (`MayWaitFor`, `Join`): what it has under way is
//   up its own stack, so such a wait would never end.
// - A wait for the calls under way on other threads (`WaitsForCallsOn`) does not wait for a thread
//   that waits at a let-go (`ScopedLetGo`): that thread waits for the others' calls in turn, and
//   what it has under way is the let-go's caller's own.
// - Work that waits for other threads (a teardown) runs only on a thread that is in nothing such a
//   wait waits for (`MayRunWaitingWork`): no `ScopedBusy` (a call into the library or out of it, a
//   job) and no thread of the library's own (`Thread`), which a teardown joins.
// - Every wait is out of the exit's count (`Pause`, `WaitUntil`, `Join`; see ExitStop): the exit
//   waits for no waiting thread, and a thread of the library's own that wakes once the exit's stop
//   began parks.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/threading/exit_stop.h"
#include "base/threading/platform_thread.h"

namespace base {

class WaitRule {
 public:
  // Whether work that waits for other threads may run on the calling thread; see above.
  static bool MayRunWaitingWork();
  // Whether the calling thread may wait for `thread` (for it to end, or to drop what it holds).
  static bool MayWaitFor(PlatformThreadId thread);
  // Whether a wait on the calling thread for the calls under way waits for those of `thread`.
  static bool WaitsForCallsOn(PlatformThreadId thread);

  // Runs `wait`, a wait for other threads, out of the exit's count.
  template <typename Wait>
  static void Pause(Wait&& wait) {
    const ExitStop::ScopedPause paused;
    wait();
  }
  // Waits under `mutex` (not held on entry) until `done()`, each change signalled on `changed`,
  // out of the exit's count: it is left before the wait locks the mutex, so a thread that parks
  // on waking parks holding nothing.
  template <typename Mutex, typename Condition, typename Done>
  static void WaitUntil(Mutex& mutex, Condition& changed, Done&& done) {
    Pause([&] {
      std::unique_lock<Mutex> lock(mutex);
      changed.wait(lock, done);
    });
  }
  // Joins `thread` out of the exit's count; false, leaving it joinable, when it is the calling
  // thread (a thread that ends its own owner), which the caller then detaches or leaves be.
  static bool Join(std::thread& thread);

  // The calling thread is in something other threads' waits wait for (see above).
  class ScopedBusy {
   public:
    ScopedBusy();
    ~ScopedBusy();
    ScopedBusy(const ScopedBusy&) = delete;
    ScopedBusy& operator=(const ScopedBusy&) = delete;
  };

  // The calling thread waits at a let-go for the calls on other threads. Made before the let-go's
  // wait looks at the calls and signals their waiters, so that one on a thread this one waits for
  // stops waiting for it.
  class ScopedLetGo {
   public:
    ScopedLetGo();
    ~ScopedLetGo();
    ScopedLetGo(const ScopedLetGo&) = delete;
    ScopedLetGo& operator=(const ScopedLetGo&) = delete;
  };

  WaitRule() = delete;
};

}  // namespace base
