/*
 * Runs one thread's tasks on callbacks from a pump. Posts land in the locked incoming queue;
 * ReloadWorkQueue swaps them in a batch into work_queue_, from which DoWork runs immediate tasks,
 * sorts delayed ones into delayed_work_queue_ and parks non-nestable ones met in a nested run
 * until DoIdleWork at depth 1. The loop's own queues have no lock, so only the bound thread may
 * touch them. Binding must come before running, because it creates the pump.
 */
#include "base/message_loop/message_loop.h"

#include <algorithm>

#include "base/logging.h"
#include "base/message_loop/message_pump_default.h"
#include "base/message_loop/message_pump_io.h"
#include "base/message_loop/message_pump_ui.h"
#include "base/run_loop.h"
#include "base/thread_task_runner_handle.h"
#include "base/threading/exit_stop.h"
#include "base/trace_event/scoped_trace_event.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_log.h"

namespace base {

namespace {

thread_local MessageLoop* t_current_loop = nullptr;

constexpr int kMaxTeardownPasses = 100;

// TYPE_CUSTOM has no pump of its own: without a factory it gets the default one.
std::unique_ptr<MessagePump> CreatePumpForType(MessageLoop::Type type) {
  if (type == MessageLoop::TYPE_UI) return std::make_unique<MessagePumpForUI>();
  if (type == MessageLoop::TYPE_IO) return std::make_unique<MessagePumpForIO>();
  return std::make_unique<MessagePumpDefault>();
}

// The "MessageLoop::RunTask" trace event around one task, with where it was posted from.
class ScopedTaskTrace {
 public:
  explicit ScopedTaskTrace(const PendingTask& task)
      : values_{reinterpret_cast<uintptr_t>(task.posted_from.file_name()),
                reinterpret_cast<uintptr_t>(task.posted_from.function_name())},
        event_(Category(), "MessageLoop::RunTask", 0, 2, kNames, kTypes, values_, 0) {}

 private:
  static const unsigned char* Category() {
    // The static makes the category lookup happen once, on first use, instead of for every task.
    static const unsigned char* category =
        trace_event::TraceLog::GetCategoryGroupEnabled("toplevel");
    return category;
  }
  static constexpr const char* kNames[2] = {"src_file", "src_func"};
  static constexpr unsigned char kTypes[2] = {trace_event::kTraceValueTypeCopyString,
                                              trace_event::kTraceValueTypeCopyString};
  // Declared before event_, because members are built in declaration order and event_ is given
  // this array.
  uint64_t values_[2];
  trace_event::ScopedTraceEvent event_;
};

}  // namespace

// The empty factory tests false in BindToCurrentThread, which then picks the pump by type.
MessageLoop::MessageLoop(Type type) : MessageLoop(type, MessagePumpFactory()) {
  BindToCurrentThread();
}

MessageLoop::MessageLoop(Type type, MessagePumpFactory pump_factory)
    : type_(type), pump_factory_(std::move(pump_factory)) {
  incoming_task_queue_ = new internal::IncomingTaskQueue(this);
  unbound_task_runner_ = new internal::MessageLoopTaskRunner(incoming_task_queue_);
  task_runner_ = unbound_task_runner_;
}

std::unique_ptr<MessageLoop> MessageLoop::CreateUnbound(Type type,
                                                        MessagePumpFactory pump_factory) {
  return std::unique_ptr<MessageLoop>(new MessageLoop(type, std::move(pump_factory)));
}

MessageLoop::~MessageLoop() {
  if (in_high_res_mode_) Time::ActivateHighResolutionTimer(false);
  in_high_res_mode_ = false;

  // Deleting a task may post new ones (a closure's destructor can post): repeat a bounded number
  // of times.
  bool did_work = false;
  // Each pass deletes, reloads and deletes again. If a deleted closure posts one task, pass 0
  // reloads and deletes that task too, and pass 1 finds nothing and stops. The bound keeps
  // closures that post forever from hanging the destructor.
  for (int pass = 0; pass < kMaxTeardownPasses; ++pass) {
    DeletePendingTasks();
    ReloadWorkQueue();
    did_work = DeletePendingTasks();
    if (!did_work) break;
  }

  // Observers run while current() and the task runner still work, so this must precede the resets
  // below.
  NotifyDestructionObservers();

  thread_task_runner_handle_.reset();
  // Task runners can outlive the loop; this clears the queue's pointer to it, so their later posts
  // are refused.
  incoming_task_queue_->WillDestroyCurrentMessageLoop();
  incoming_task_queue_ = nullptr;
  unbound_task_runner_ = nullptr;
  task_runner_ = nullptr;

  // An unbound loop may be destroyed on a thread that has another loop, whose entry must stay.
  if (t_current_loop == this) t_current_loop = nullptr;
}

MessageLoop* MessageLoop::current() { return t_current_loop; }

// The pump must exist before StartScheduling, which calls ScheduleWork at once if tasks were
// posted before binding. A second bind, or a thread that already has a loop, fails a CHECK.
void MessageLoop::BindToCurrentThread() {
  CHECK(!pump_);
  pump_ = pump_factory_ ? pump_factory_() : CreatePumpForType(type_);
  CHECK(t_current_loop == nullptr);
  t_current_loop = this;
  incoming_task_queue_->StartScheduling();
  unbound_task_runner_->BindToCurrentThread();
  unbound_task_runner_ = nullptr;
  thread_task_runner_handle_.reset();
  thread_task_runner_handle_ = std::make_unique<ThreadTaskRunnerHandle>(task_runner_);
}

void MessageLoop::SetTimerSlack(int timer_slack) {
  if (pump_) pump_->SetTimerSlack(timer_slack);
}

void MessageLoop::Run() {
  RunLoop run_loop;
  run_loop.Run();
}

void MessageLoop::QuitWhenIdle() {
  // Only sets a flag; DoIdleWork acts on it once no other work is left.
  if (run_loop_) run_loop_->quit_when_idle_received_ = true;
}

void MessageLoop::QuitNow() {
  if (run_loop_) pump_->Quit();
}

Closure MessageLoop::QuitWhenIdleClosure() {
  return MakeClosure([] {
    // Looks the loop up when the closure runs, so it holds no loop pointer and does nothing on a
    // thread without one.
    if (MessageLoop* loop = MessageLoop::current()) loop->QuitWhenIdle();
  });
}

void MessageLoop::AddDestructionObserver(DestructionObserver* observer) {
  if (std::find(destruction_observers_.begin(), destruction_observers_.end(), observer) !=
      destruction_observers_.end()) {
    return;
  }
  destruction_observers_.push_back(observer);
}

void MessageLoop::RemoveDestructionObserver(DestructionObserver* observer) {
  auto found = std::find(destruction_observers_.begin(), destruction_observers_.end(), observer);
  if (found == destruction_observers_.end()) return;
  // Erasing during a walk would shift later observers down one place, and the index loop would
  // skip one.
  if (notification_depth_ > 0) {
    *found = nullptr;  // compacted when the notification ends
  } else {
    destruction_observers_.erase(found);
  }
}

void MessageLoop::NotifyDestructionObservers() {
  ++notification_depth_;
  // By index: observers added during the walk are reached too.
  for (size_t i = 0; i < destruction_observers_.size(); ++i) {
    if (destruction_observers_[i]) destruction_observers_[i]->WillDestroyCurrentMessageLoop();
  }
  if (--notification_depth_ == 0) {
    destruction_observers_.erase(
        std::remove(destruction_observers_.begin(), destruction_observers_.end(), nullptr),
        destruction_observers_.end());
  }
}

// pump_ is null until binding; the incoming queue holds this call back until StartScheduling.
void MessageLoop::ScheduleWork() { pump_->ScheduleWork(); }

void MessageLoop::RunTask(const PendingTask& pending_task) {
  if (pending_task.is_high_res) {
    --pending_high_res_tasks_;
    CHECK_GE(pending_high_res_tasks_, 0);
  }
  // While this is false, DoWork and DoDelayedWork return at once, so a pump run nested inside the
  // task does not start another through them.
  nestable_tasks_allowed_ = false;
  {
    // The loop's thread stops here at the exit, before the task.
    const ExitStop::ScopedWork work(true);
#if !defined(OV_TRACE_HOOKS_OFF)  // the trace benchmark's reference build
    ScopedTaskTrace trace(pending_task);
#endif
    task_annotator_.RunTask("MessageLoop::PostTask", pending_task);
  }
  nestable_tasks_allowed_ = true;
}

bool MessageLoop::DeferOrRunPendingTask(PendingTask pending_task) {
  // A non-nestable task runs only at depth 1. Posted during a nested run at depth 2, it is queued
  // here and false tells the caller that nothing ran.
  if (pending_task.nestable || (run_loop_ && run_loop_->run_depth_ == 1)) {
    RunTask(pending_task);
    return true;
  }
  deferred_non_nestable_work_queue_.push(std::move(pending_task));
  return false;
}

void MessageLoop::AddToDelayedWorkQueue(PendingTask pending_task) {
  delayed_work_queue_.push(std::move(pending_task));
}

void MessageLoop::ReloadWorkQueue() {
  // The reload swaps queues, so a non-empty work_queue_ would push its tasks back into the
  // incoming queue.
  if (work_queue_.empty()) {
    pending_high_res_tasks_ += incoming_task_queue_->ReloadWorkQueue(&work_queue_);
  }
}

bool MessageLoop::DeletePendingTasks() {
  bool did_work = !work_queue_.empty();
  while (!work_queue_.empty()) {
    PendingTask pending_task = std::move(work_queue_.front());
    work_queue_.pop();
    // Delayed tasks are deleted in their run order, with the delayed queue.
    if (!pending_task.delayed_run_time.is_null()) AddToDelayedWorkQueue(std::move(pending_task));
  }
  did_work |= !deferred_non_nestable_work_queue_.empty();
  while (!deferred_non_nestable_work_queue_.empty()) deferred_non_nestable_work_queue_.pop();
  did_work |= !delayed_work_queue_.empty();
  while (!delayed_work_queue_.empty()) delayed_work_queue_.pop();
  return did_work;
}

bool MessageLoop::DoWork() {
  if (!nestable_tasks_allowed_) return false;
  for (;;) {
    // The loop ends with false only after a reload finds nothing. That reload also clears the
    // incoming queue's scheduled flag, so the next post wakes the pump again.
    ReloadWorkQueue();
    if (work_queue_.empty()) return false;
    do {
      PendingTask pending_task = std::move(work_queue_.front());
      work_queue_.pop();
      if (!pending_task.delayed_run_time.is_null()) {
        // Copied because pending_task is moved away next, and the closure is needed to see whether
        // this task reached the top.
        Closure task = pending_task.task;
        AddToDelayedWorkQueue(std::move(pending_task));
        // A new earliest task: tell the pump its wake-up time.
        if (delayed_work_queue_.top().task == task) {
          pump_->ScheduleDelayedWork(delayed_work_queue_.top().delayed_run_time);
        }
      } else if (DeferOrRunPendingTask(std::move(pending_task))) {
        // At most one task runs per call; true asks the pump to call again.
        return true;
      }
    } while (!work_queue_.empty());
  }
}

bool MessageLoop::DoDelayedWork(TimeTicks* next_delayed_work_time) {
  if (!nestable_tasks_allowed_ || delayed_work_queue_.empty()) {
    recent_time_ = *next_delayed_work_time = TimeTicks();
    return false;
  }
  TimeTicks next_run_time = delayed_work_queue_.top().delayed_run_time;
  // The clock is read only when the cached time is too old to decide. With recent_time_ at 100,
  // tasks due at 90 and 95 run without a read; one due at 110 forces one.
  if (next_run_time > recent_time_) {
    recent_time_ = TimeTicks::Now();
    if (next_run_time > recent_time_) {
      *next_delayed_work_time = next_run_time;
      return false;
    }
  }
  PendingTask pending_task = delayed_work_queue_.top();
  delayed_work_queue_.pop();
  if (!delayed_work_queue_.empty()) {
    *next_delayed_work_time = delayed_work_queue_.top().delayed_run_time;
  }
  return DeferOrRunPendingTask(std::move(pending_task));
}

bool MessageLoop::DoIdleWork() {
  // One deferred task per call; returning true lets newer work be looked at before the next one,
  // and delays a pending quit until this queue is empty.
  if (run_loop_ && run_loop_->run_depth_ == 1 && !deferred_non_nestable_work_queue_.empty()) {
    PendingTask pending_task = std::move(deferred_non_nestable_work_queue_.front());
    deferred_non_nestable_work_queue_.pop();
    RunTask(pending_task);
    return true;
  }
  if (run_loop_ && run_loop_->quit_when_idle_received_) pump_->Quit();

  bool high_res = pending_high_res_tasks_ > 0;
  // Switches only on a change, so activations and deactivations alternate; the destructor undoes
  // one still active.
  if (high_res != in_high_res_mode_) {
    in_high_res_mode_ = high_res;
    Time::ActivateHighResolutionTimer(in_high_res_mode_);
  }
  return false;
}

}  // namespace base
