#pragma once

#include <queue>

#include "base/callback.h"
#include "base/location.h"
#include "base/lock.h"
#include "base/memory/ref_counted.h"
#include "base/pending_task.h"
#include "base/time.h"

namespace base {

class MessageLoop;

using TaskQueue = std::queue<PendingTask>;

namespace internal {

// The locked queue other threads post into; the loop drains it in whole batches.
class IncomingTaskQueue : public RefCountedThreadSafe<IncomingTaskQueue> {
 public:
  explicit IncomingTaskQueue(MessageLoop* message_loop);

  // False (and the closure released) once the loop is gone.
  bool AddToIncomingQueue(const Location& from_here, const Closure& task, TimeDelta delay,
                          bool nestable);
  // Swaps the incoming queue into the empty `work_queue`; returns the high-resolution task count
  // queued since the last reload (and resets it).
  int ReloadWorkQueue(TaskQueue* work_queue);
  // Called when the loop is bound: wakes the pump for tasks already queued.
  void StartScheduling();
  // Called when the loop goes away: later posts are refused.
  void WillDestroyCurrentMessageLoop();

 private:
  friend class RefCountedThreadSafe<IncomingTaskQueue>;
  virtual ~IncomingTaskQueue();

  // Caller holds incoming_queue_lock_.
  bool PostPendingTask(PendingTask* pending_task);

  int high_res_task_count_ = 0;
  Lock incoming_queue_lock_;
  TaskQueue incoming_queue_;
  MessageLoop* message_loop_;
  int32_t next_sequence_num_ = 0;
  bool message_loop_scheduled_ = false;
  bool is_ready_for_scheduling_ = false;
};

}  // namespace internal
}  // namespace base
