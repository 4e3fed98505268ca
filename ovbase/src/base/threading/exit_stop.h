// The stop of a library's threads at the process's exit.
//
// The exit handlers and static destructors that run after the stop free what the library's
// threads use (OpenSSL, libcurl, other libraries' statics), while those threads would run on
// beside them. The stop keeps them out instead of tearing anything down: nothing is freed,
// joined or waited for without a bound.
//
// A thread counts as at work inside a `ScopedWork` and stops counting inside a `ScopedPause`
// (a call into the host's code, a wait). Once the stop began, a thread of the library's own
// (`ScopedWork(true)`: its message loops, its job threads) parks for good where it would start
// work, come back from the host's code or wake from a wait; any other thread is refused work
// (`ScopedWork::refused`) and goes on uncounted. The thread that runs the stop never parks: it
// runs the exit. The stop waits, up to a bound, for the threads at work to leave it.
#pragma once

#include "base/threading/platform_thread.h"
#include "base/time.h"

namespace base {

class ExitStop {
 public:
  // Begins the stop and returns once no other thread is at work, or after `bound` (none when it
  // is TimeDelta::Max()).
  static void Begin(TimeDelta bound);
  // True once the stop began.
  static bool Stopped();
  // Whether the thread of `id` (PlatformThread::CurrentId) parked (for tests).
  static bool ParkedForTesting(PlatformThreadId id);
  // Between two long steps of the calling thread's work: a thread of the library's own parks here
  // once the stop began, so the stop waits for the step under way rather than for all of them.
  // Nothing on another thread or outside work.
  static void Checkpoint();
  // Called on the stopping thread each time the stop's wait finds other threads at work, under
  // the wait's lock: it must not block. Null: none.
  static void SetWaitHookForTesting(void (*hook)());

  class ScopedWork {
   public:
    // `own_thread`: the calling thread is one of the library's, which parks once stopped.
    explicit ScopedWork(bool own_thread);
    ~ScopedWork();
    ScopedWork(const ScopedWork&) = delete;
    ScopedWork& operator=(const ScopedWork&) = delete;

    // True when the stop began before this work (on a thread that does not park): it must not
    // start.
    bool refused() const { return refused_; }

   private:
    bool counts_ = false;
    bool refused_ = false;
    bool outer_own_ = false;
  };

  class ScopedPause {
   public:
    ScopedPause();
    ~ScopedPause();
    ScopedPause(const ScopedPause&) = delete;
    ScopedPause& operator=(const ScopedPause&) = delete;

   private:
    bool paused_ = false;
  };

  ExitStop() = delete;
};

}  // namespace base
