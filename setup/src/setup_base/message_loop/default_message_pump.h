// The pump of a loop that waits for nothing but tasks: an event and a time-out.
#pragma once

#include "setup_base/message_loop/message_pump.h"
#include "setup_base/synchronization/waitable_event.h"

namespace obase {
inline namespace vokinst {

class DefaultMessagePump : public MessagePump {
 public:
  DefaultMessagePump();

  void Run(Delegate* delegate) override;
  void Quit() override;
  void ScheduleWork() override;
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override;

 private:
  WaitableEvent event_;
  bool should_quit_ = false;
  TimeTicks delayed_work_time_;
};

}  // namespace vokinst
}  // namespace obase
