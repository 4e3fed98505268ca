#pragma once

#include "base/message_loop/message_pump.h"
#include "base/synchronization/waitable_event.h"

namespace base {

// Sleeps on an automatic-reset event.
class MessagePumpDefault : public MessagePump {
 public:
  MessagePumpDefault();
  ~MessagePumpDefault() override;

  void Run(Delegate* delegate) override;
  void Quit() override;
  void ScheduleWork() override;
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override;

 private:
  bool keep_running_;
  WaitableEvent event_;
  TimeTicks delayed_work_time_;
};

// Milliseconds until `delayed_work_time`, rounded up so delayed work never runs early: -1 for the
// null time, 0 when it has passed, at most 2147483647.
int GetCurrentDelay(TimeTicks delayed_work_time, TimeTicks now);

}  // namespace base
