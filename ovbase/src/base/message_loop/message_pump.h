#pragma once

#include "base/time.h"

namespace base {

// The waiting part of a message loop: it calls the loop back for work and sleeps when there is
// none, until ScheduleWork (from any thread) or the next delayed run time.
class MessagePump {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // Each returns true when it did work, so the pump calls again before sleeping.
    virtual bool DoWork() = 0;
    virtual bool DoDelayedWork(TimeTicks* next_delayed_work_time) = 0;
    virtual bool DoIdleWork() = 0;
  };

  MessagePump() = default;
  virtual ~MessagePump() = default;
  MessagePump(const MessagePump&) = delete;
  MessagePump& operator=(const MessagePump&) = delete;

  virtual void Run(Delegate* delegate) = 0;
  virtual void Quit() = 0;
  virtual void ScheduleWork() = 0;
  virtual void ScheduleDelayedWork(const TimeTicks& delayed_work_time) = 0;
  // Ignored by every pump.
  virtual void SetTimerSlack(int /*timer_slack*/) {}
};

}  // namespace base
