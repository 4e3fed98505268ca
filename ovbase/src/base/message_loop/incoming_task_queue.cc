#include "base/message_loop/incoming_task_queue.h"

#include "base/message_loop/message_loop.h"

namespace base {
namespace internal {

namespace {

// Delayed tasks due in less than this many whole milliseconds want the fine timer period.
constexpr int64_t kHighResolutionDelayMs = 32;

}  // namespace

IncomingTaskQueue::IncomingTaskQueue(MessageLoop* message_loop) : message_loop_(message_loop) {}

IncomingTaskQueue::~IncomingTaskQueue() = default;

bool IncomingTaskQueue::AddToIncomingQueue(const Location& from_here, const Closure& task,
                                           TimeDelta delay, bool nestable) {
  AutoLock locked(incoming_queue_lock_);
  TimeTicks delayed_run_time;
  if (delay > TimeDelta()) delayed_run_time = TimeTicks::Now() + delay;
  PendingTask pending_task(from_here, task, delayed_run_time, nestable);
  if (delay > TimeDelta() && delay.InMilliseconds() < kHighResolutionDelayMs) {
    ++high_res_task_count_;
    pending_task.is_high_res = true;
  }
  return PostPendingTask(&pending_task);
}

bool IncomingTaskQueue::PostPendingTask(PendingTask* pending_task) {
  if (!message_loop_) {
    pending_task->task.Reset();
    return false;
  }
  pending_task->sequence_num = next_sequence_num_;
  next_sequence_num_ = static_cast<int32_t>(static_cast<uint32_t>(next_sequence_num_) + 1);
  message_loop_->task_annotator().DidQueueTask("MessageLoop::PostTask", *pending_task);
  bool was_empty = incoming_queue_.empty();
  incoming_queue_.push(std::move(*pending_task));
  pending_task->task.Reset();
  if (is_ready_for_scheduling_ && !message_loop_scheduled_ && was_empty) {
    message_loop_->ScheduleWork();
    message_loop_scheduled_ = true;
  }
  return true;
}

int IncomingTaskQueue::ReloadWorkQueue(TaskQueue* work_queue) {
  AutoLock lock(incoming_queue_lock_);
  if (incoming_queue_.empty()) {
    message_loop_scheduled_ = false;
  } else {
    std::swap(incoming_queue_, *work_queue);
  }
  int high_res_tasks = high_res_task_count_;
  high_res_task_count_ = 0;
  return high_res_tasks;
}

void IncomingTaskQueue::StartScheduling() {
  AutoLock lock(incoming_queue_lock_);
  is_ready_for_scheduling_ = true;
  if (!incoming_queue_.empty() && !message_loop_scheduled_) {
    message_loop_->ScheduleWork();
    message_loop_scheduled_ = true;
  }
}

void IncomingTaskQueue::WillDestroyCurrentMessageLoop() {
  TaskQueue left_over;
  {
    AutoLock lock(incoming_queue_lock_);
    message_loop_ = nullptr;
    std::swap(left_over, incoming_queue_);
  }
  // Tasks still queued can never run; release them now (outside the lock: their destruction may
  // post, which is refused), so a task holding this queue's runner cannot keep itself alive.
}

}  // namespace internal
}  // namespace base
