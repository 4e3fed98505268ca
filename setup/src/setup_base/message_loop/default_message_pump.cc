/*
 * Drives a delegate in rounds of immediate, delayed and idle work, and blocks on one event, with
 * or without a time-out, only when a whole round did nothing.
 */
#include "setup_base/message_loop/default_message_pump.h"

#include <algorithm>

namespace obase {
inline namespace vokinst {

DefaultMessagePump::DefaultMessagePump() : event_(false, false) {}

void DefaultMessagePump::Run(Delegate* delegate) {
  bool did_work = delegate->RunWork();
  for (;;) {
    if (should_quit_) break;
    did_work |= delegate->RunDelayedWork(&delayed_work_time_);
    if (should_quit_) break;
    if (!did_work) {
      did_work = delegate->RunIdleWork();
      if (should_quit_) break;
      if (!did_work) {
        if (delayed_work_time_.is_null()) {
          event_.Wait();
        } else {
          std::int64_t delay = DelayUntil(delayed_work_time_);
          if (delay > 0) {
            // Capped one below 0xFFFFFFFF, which Win32 reads as INFINITE: a delay of 5000000000
            // waits 4294967294, and a later round works out the rest.
            event_.TimedWait(static_cast<DWORD>(std::min<std::int64_t>(delay, 0xFFFFFFFE)));
          } else {
            // Already due: run it without waiting.
            delayed_work_time_ = TimeTicks();
          }
        }
      }
    }
    did_work = delegate->RunWork();
  }
  // Cleared on the way out, so a quit ends only the innermost run.
  should_quit_ = false;
}

// Signals nothing: Run sees the flag once its current delegate call returns.
void DefaultMessagePump::Quit() { should_quit_ = true; }

void DefaultMessagePump::ScheduleWork() { event_.Signal(); }

void DefaultMessagePump::ScheduleDelayedWork(const TimeTicks& delayed_work_time) {
  delayed_work_time_ = delayed_work_time;
}

}  // namespace vokinst
}  // namespace obase
