#pragma once

#include <functional>
#include <memory>
#include <queue>
#include <vector>

#include "base/callback.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/message_loop/incoming_task_queue.h"
#include "base/message_loop/message_loop_task_runner.h"
#include "base/message_loop/message_pump.h"
#include "base/message_loop/task_annotator.h"
#include "base/pending_task.h"
#include "base/time.h"

namespace base {

class RunLoop;
class ThreadTaskRunnerHandle;

// One thread's queue of tasks: immediate tasks run in posting order, delayed tasks when they fall
// due (by run time, then posting order). Other threads post through the task runner.
class MessageLoop : public MessagePump::Delegate {
 public:
  enum Type {
    TYPE_DEFAULT = 0,
    TYPE_UI = 1,
    TYPE_CUSTOM = 2,
    TYPE_IO = 3,
  };

  using MessagePumpFactory = std::function<std::unique_ptr<MessagePump>()>;

  // Observes the destruction of the current thread's loop.
  class DestructionObserver {
   public:
    virtual void WillDestroyCurrentMessageLoop() = 0;

   protected:
    virtual ~DestructionObserver() = default;
  };

  // A loop bound to the calling thread.
  explicit MessageLoop(Type type = TYPE_DEFAULT);
  ~MessageLoop() override;
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // A loop not yet bound to any thread; its task runner already accepts tasks.
  static std::unique_ptr<MessageLoop> CreateUnbound(Type type, MessagePumpFactory pump_factory);

  // The calling thread's loop, or null.
  static MessageLoop* current();

  // Binds the loop to the calling thread, once.
  void BindToCurrentThread();

  // Runs until quit.
  void Run();
  // Quits once every runnable task (and what those post) has run.
  void QuitWhenIdle();
  // Quits after the current task.
  void QuitNow();
  // A closure that tells the current loop to quit when idle.
  static Closure QuitWhenIdleClosure();

  const scoped_refptr<SingleThreadTaskRunner>& task_runner() const { return task_runner_; }

  void AddDestructionObserver(DestructionObserver* observer);
  void RemoveDestructionObserver(DestructionObserver* observer);

  Type type() const { return type_; }
  // The pump, once the loop is bound.
  MessagePump* pump() const { return pump_.get(); }
  bool IsType(Type type) const { return type_ == type; }
  void SetTimerSlack(int timer_slack);

  // Called by the incoming queue, from any thread.
  void ScheduleWork();

  // MessagePump::Delegate:
  bool DoWork() override;
  bool DoDelayedWork(TimeTicks* next_delayed_work_time) override;
  bool DoIdleWork() override;

  // Whether a loop is in high-resolution timer mode.
  bool high_resolution_mode() const { return in_high_res_mode_; }

  // Traces each post and run of this loop's tasks as one flow and times the runs.
  const TaskAnnotator& task_annotator() const { return task_annotator_; }

 private:
  friend class RunLoop;

  MessageLoop(Type type, MessagePumpFactory pump_factory);

  void RunTask(const PendingTask& pending_task);
  bool DeferOrRunPendingTask(PendingTask pending_task);
  void AddToDelayedWorkQueue(PendingTask pending_task);
  bool DeletePendingTasks();
  void ReloadWorkQueue();
  void NotifyDestructionObservers();

  std::unique_ptr<MessagePump> pump_;
  Type type_;
  TaskQueue work_queue_;
  int pending_high_res_tasks_ = 0;
  bool in_high_res_mode_ = false;
  std::priority_queue<PendingTask> delayed_work_queue_;
  TimeTicks recent_time_;
  TaskQueue deferred_non_nestable_work_queue_;
  std::vector<DestructionObserver*> destruction_observers_;
  int notification_depth_ = 0;
  bool nestable_tasks_allowed_ = true;
  MessagePumpFactory pump_factory_;
  RunLoop* run_loop_ = nullptr;
  TaskAnnotator task_annotator_;
  scoped_refptr<internal::IncomingTaskQueue> incoming_task_queue_;
  scoped_refptr<internal::MessageLoopTaskRunner> unbound_task_runner_;
  scoped_refptr<SingleThreadTaskRunner> task_runner_;
  std::unique_ptr<ThreadTaskRunnerHandle> thread_task_runner_handle_;
};

}  // namespace base
