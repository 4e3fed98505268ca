#pragma once

#include <condition_variable>
#include <mutex>

#include "base/time.h"

namespace base {

// The runtime's sleeping primitive: a manual- or automatic-reset event.
class WaitableEvent {
 public:
  WaitableEvent(bool manual_reset, bool initially_signaled);
  ~WaitableEvent();
  WaitableEvent(const WaitableEvent&) = delete;
  WaitableEvent& operator=(const WaitableEvent&) = delete;

  void Reset();
  // Sets the signal; an automatic-reset event wakes one waiter and clears itself.
  void Signal();
  void Wait();
  // Waits up to `max_time` in whole milliseconds (truncated; negative waits 0 ms; more than 32 bits
  // of milliseconds waits without a time-out). True when the event was signalled.
  bool TimedWait(const TimeDelta& max_time);

 private:
  // Caller holds mutex_. Consumes the signal of an automatic-reset event.
  bool TakeSignal();

  std::mutex mutex_;
  std::condition_variable condition_;
  const bool manual_reset_;
  bool signaled_;
};

}  // namespace base
