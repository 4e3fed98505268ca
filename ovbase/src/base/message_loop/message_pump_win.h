#pragma once

#include <atomic>

#include "base/message_loop/message_pump.h"

namespace base {

// What the window-message and input-output pumps share: nested runs with a state each, the next
// delayed run time and the flag that keeps one wake-up in flight.
class MessagePumpWin : public MessagePump {
 public:
  MessagePumpWin();
  ~MessagePumpWin() override;

  // Runs DoRunLoop until Quit; nests, with a run state per call.
  void Run(Delegate* delegate) override;
  // Ends the innermost run after its current step.
  void Quit() override;

 protected:
  struct RunState {
    Delegate* delegate;
    bool should_quit;
    int run_depth;
  };

  virtual void DoRunLoop() = 0;

  TimeTicks delayed_work_time_;
  // 1 while a wake-up (message or packet) is in flight.
  std::atomic<int> have_work_{0};
  // The innermost run's state; null outside Run.
  RunState* state_ = nullptr;
};

}  // namespace base
