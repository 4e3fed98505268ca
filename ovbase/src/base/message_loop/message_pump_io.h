#pragma once

#include <atomic>
#include <cstdint>
#include <list>

#include "base/message_loop/completion_queue.h"
#include "base/message_loop/message_pump_win.h"

namespace base {

// The pump of input-output loops: sleeps on a completion queue and hands finished operations to
// their handlers.
class MessagePumpForIO : public MessagePumpWin {
 public:
  struct IOContext;

  class IOHandler {
   public:
    virtual void OnIOCompleted(IOContext* context, uint32_t bytes_transferred, uint32_t error) = 0;

   protected:
    virtual ~IOHandler() = default;
  };

  // Owned by the issuer of an operation. A context whose handler is cleared belongs to a handler
  // that went away: the pump deletes it when its completion arrives.
  struct IOContext {
    IOHandler* handler = nullptr;
  };

  MessagePumpForIO();
  ~MessagePumpForIO() override;

  void ScheduleWork() override;
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override;

  // Reports a finished operation of `handler` (what the system's completion would deliver).
  // Without a context the key is marked so the packet carries no valid context.
  void PostCompletion(IOHandler* handler, IOContext* context, uint32_t bytes_transferred,
                      uint32_t error);

  // Waits up to `timeout_ms` (-1: no time-out) for one completion, of `filter` only when given;
  // true when an item was taken.
  bool WaitForIOCompletion(int timeout_ms, IOHandler* filter);

 private:
  struct IOItem {
    IOHandler* handler;
    IOContext* context;
    uint32_t bytes_transferred;
    uint32_t error;
    bool has_valid_io_context;
  };

  void DoRunLoop() override;
  bool WaitForWork();
  bool GetIOItem(int timeout_ms, IOItem* item);
  bool ProcessInternalIOItem(const IOItem& item);
  bool MatchCompletedIOItem(IOHandler* filter, IOItem* item);

  CompletionQueue port_;
  std::list<IOItem> completed_io_;
};

}  // namespace base
