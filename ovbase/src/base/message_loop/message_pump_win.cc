/*
 * Keeps each run's state in Run's own stack frame and restores the outer one afterwards; Quit
 * outside a run does nothing.
 */
#include "base/message_loop/message_pump_win.h"

namespace base {

MessagePumpWin::MessagePumpWin() = default;

MessagePumpWin::~MessagePumpWin() = default;

void MessagePumpWin::Run(Delegate* delegate) {
  RunState state{delegate, false, state_ ? state_->run_depth + 1 : 1};
  RunState* previous_state = state_;
  state_ = &state;
  DoRunLoop();
  state_ = previous_state;
}

void MessagePumpWin::Quit() {
  if (state_) state_->should_quit = true;
}

}  // namespace base
