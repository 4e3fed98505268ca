// The base of the window-system pumps: nested runs through a chain of PumpRunRecords, the
// interlocked have-work flag and the next due time.
#pragma once

#include <atomic>

#include "setup_base/message_loop/message_dispatcher.h"
#include "setup_base/message_loop/message_pump.h"

namespace obase {
inline namespace vokinst {

class WinMessagePump : public MessagePump {
 public:
  struct PumpRunRecord {
    int run_depth;
    bool should_quit;
    Delegate* delegate;
    MessageDispatcher* dispatcher;
  };

  void Run(Delegate* delegate) override { RunWithDispatcher(delegate, nullptr); }
  // Installs a PumpRunRecord around WorkLoop.
  void RunWithDispatcher(Delegate* delegate, MessageDispatcher* dispatcher);
  void Quit() override;

 protected:
  virtual void WorkLoop() = 0;
  // The wait time-out for the next due time: INFINITE for none, else capped at 4294967294 ms.
  DWORD WaitTimeout() const;

  TimeTicks delayed_work_time_;
  // 1 while a wake-up message or packet is pending.
  std::atomic<long> have_work_{0};
  PumpRunRecord* state_ = nullptr;
};

}  // namespace vokinst
}  // namespace obase
