// The pump of the I/O loop: completion packets of its own port, with posted tasks woken by a
// packet addressed to the pump itself.
#pragma once

#include <list>
#include <vector>

#include "setup_base/message_loop/win_message_pump.h"

namespace obase {
inline namespace vokinst {

class WinIOMessagePump : public WinMessagePump {
 public:
  class IOHandler;

  // An OVERLAPPED followed by its handler; a null handler means the handler is gone.
  struct IOContext {
    OVERLAPPED overlapped;
    IOHandler* handler;
  };

  class IOHandler {
   public:
    virtual ~IOHandler() = default;
    virtual void OnIOCompleted(IOContext* context, DWORD bytes_transfered, DWORD error) = 0;
  };

  class IOObserver {
   public:
    virtual ~IOObserver() = default;
    virtual void WillProcessIOEvent() = 0;
    virtual void DidProcessIOEvent() = 0;
  };

  WinIOMessagePump();
  ~WinIOMessagePump() override;

  void ScheduleWork() override;
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override;

  void AddIOObserver(IOObserver* observer);
  void RemoveIOObserver(IOObserver* observer);

  HANDLE completion_port() const { return port_; }

 protected:
  void WorkLoop() override;

 private:
  struct IOItem {
    IOHandler* handler;
    IOContext* context;
    DWORD bytes_transfered;
    DWORD error;
  };

  // Handles at most one completion, waiting up to `timeout`; true when one was handled.
  bool WaitForIOCompletion(DWORD timeout);
  bool GetIOItem(DWORD timeout, IOItem* item);

  HANDLE port_;
  std::list<IOItem> completed_io_;
  std::vector<IOObserver*> observers_;
};

}  // namespace vokinst
}  // namespace obase
