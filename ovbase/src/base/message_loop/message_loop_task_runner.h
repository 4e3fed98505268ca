#pragma once

#include "base/lock.h"
#include "base/memory/ref_counted.h"
#include "base/message_loop/incoming_task_queue.h"
#include "base/task_runner.h"
#include "base/threading/platform_thread.h"

namespace base {
namespace internal {

// The task runner of one message loop: feeds its incoming queue.
class MessageLoopTaskRunner : public SingleThreadTaskRunner {
 public:
  explicit MessageLoopTaskRunner(scoped_refptr<IncomingTaskQueue> incoming_queue);

  // Records the calling thread as the one the tasks run on.
  void BindToCurrentThread();

  bool PostDelayedTask(const Location& from_here, const Closure& task, TimeDelta delay) override;
  bool PostNonNestableDelayedTask(const Location& from_here, const Closure& task,
                                  TimeDelta delay) override;
  bool RunsTasksOnCurrentThread() const override;

 private:
  ~MessageLoopTaskRunner() override;

  scoped_refptr<IncomingTaskQueue> incoming_queue_;
  mutable Lock valid_thread_id_lock_;
  PlatformThreadId valid_thread_id_ = 0;
};

}  // namespace internal
}  // namespace base
