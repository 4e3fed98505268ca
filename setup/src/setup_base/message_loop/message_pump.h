// What a MessageLoop waits in: it asks its delegate (the loop) for immediate, delayed and idle
// work and sleeps in a system wait when none is left.
#pragma once

#include "setup_base/time/time.h"

namespace obase {
inline namespace vokinst {

class MessagePump {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // Each returns whether it did work.
    virtual bool RunWork() = 0;
    // `next_delayed_work_time` receives the due time of the next delayed task (null for none).
    virtual bool RunDelayedWork(TimeTicks* next_delayed_work_time) = 0;
    virtual bool RunIdleWork() = 0;
  };

  MessagePump() = default;
  MessagePump(const MessagePump&) = delete;
  MessagePump& operator=(const MessagePump&) = delete;
  virtual ~MessagePump() = default;

  // Runs until Quit (or WM_QUIT, or a refusing dispatcher).
  virtual void Run(Delegate* delegate) = 0;
  // Ends the innermost run.
  virtual void Quit() = 0;
  // Wakes the pump; any thread.
  virtual void ScheduleWork() = 0;
  // Records when the next delayed task falls due; the loop's thread only.
  virtual void ScheduleDelayedWork(const TimeTicks& delayed_work_time) = 0;

 protected:
  // Milliseconds until `due`, rounded up; 0 when passed; -1 when `due` is null.
  static std::int64_t DelayUntil(const TimeTicks& due);
};

}  // namespace vokinst
}  // namespace obase
