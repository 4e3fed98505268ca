/*
 * Keeps nested runs apart: RunWithDispatcher points state_ at a record on its own stack while
 * WorkLoop runs, then restores the outer one.
 */
#include "setup_base/message_loop/win_message_pump.h"

#include <algorithm>

namespace obase {
inline namespace vokinst {

void WinMessagePump::RunWithDispatcher(Delegate* delegate, MessageDispatcher* dispatcher) {
  PumpRunRecord record{state_ ? state_->run_depth + 1 : 1, false, delegate, dispatcher};
  PumpRunRecord* previous = state_;
  state_ = &record;
  WorkLoop();
  state_ = previous;
}

void WinMessagePump::Quit() {
  if (state_) state_->should_quit = true;
}

DWORD WinMessagePump::WaitTimeout() const {
  std::int64_t delay = DelayUntil(delayed_work_time_);
  if (delay < 0) return INFINITE;
  // INFINITE is 0xFFFFFFFF, so the cap keeps a huge delay finite.
  return static_cast<DWORD>(std::min<std::int64_t>(delay, 0xFFFFFFFE));
}

}  // namespace vokinst
}  // namespace obase
