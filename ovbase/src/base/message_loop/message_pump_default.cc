/*
 * Runs a delegate's immediate, delayed and idle work in turn and sleeps on an event once a whole
 * pass finds nothing to do. Quit only clears a flag, which the loop tests after each delegate
 * call, so it ends a run from inside a task; from elsewhere, ScheduleWork must also wake the
 * sleeper.
 */
#include "base/message_loop/message_pump_default.h"

#include <cmath>
#include <cstdint>

namespace base {

int GetCurrentDelay(TimeTicks delayed_work_time, TimeTicks now) {
  if (delayed_work_time.is_null()) return -1;
  double timeout = std::ceil((delayed_work_time - now).InMillisecondsF());
  if (timeout < 0) return 0;
  if (timeout > INT32_MAX) return INT32_MAX;
  return static_cast<int>(timeout);
}

MessagePumpDefault::MessagePumpDefault() : keep_running_(true), event_(false, false) {}

MessagePumpDefault::~MessagePumpDefault() = default;

void MessagePumpDefault::Run(Delegate* delegate) {
  for (;;) {
    bool did_work = delegate->DoWork();
    if (!keep_running_) break;
    did_work |= delegate->DoDelayedWork(&delayed_work_time_);
    if (!keep_running_) break;
    if (did_work) continue;
    did_work = delegate->DoIdleWork();
    if (!keep_running_) break;
    if (did_work) continue;

    if (delayed_work_time_.is_null()) {
      event_.Wait();
    } else {
      TimeDelta delay = delayed_work_time_ - TimeTicks::Now();
      if (delay > TimeDelta()) {
        event_.TimedWait(delay);
      } else {
        // It is due: let DoDelayedWork run it at once.
        delayed_work_time_ = TimeTicks();
      }
    }
  }
  // Set again on leaving, so an inner Run that quits does not also end the run around it.
  keep_running_ = true;
}

void MessagePumpDefault::Quit() { keep_running_ = false; }

void MessagePumpDefault::ScheduleWork() { event_.Signal(); }

void MessagePumpDefault::ScheduleDelayedWork(const TimeTicks& delayed_work_time) {
  delayed_work_time_ = delayed_work_time;
}

}  // namespace base
