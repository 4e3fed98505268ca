// The per-thread task queue. Any thread may post closures, now or delayed, nestable or not;
// only the loop's own thread runs them, one at a time, interleaved with what its pump waits for.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <queue>
#include <vector>

#include "setup_base/callback/callback.h"
#include "setup_base/message_loop/message_dispatcher.h"
#include "setup_base/message_loop/message_pump.h"
#include "setup_base/time/time.h"

namespace obase {
inline namespace vokinst {

class MessageLoopProxy;

struct QueuedTask {
  StdClosure std_task;
  TimeTicks delayed_run_time;  // Null for an immediate task.
  int sequence_num = 0;        // Orders equal due times in the delayed heap.
  bool nestable = true;

  // Heap order: the later due time, then the higher sequence number, is "less".
  bool operator<(const QueuedTask& other) const;
};

class MessageLoop : public MessagePump::Delegate {
 public:
  enum class Type { kDefault = 0, kUI = 1, kIO = 2, kCustom = 3 };

  // One per active run; the loop points to the innermost.
  struct RunRecord {
    int run_depth;
    bool quit_received;
    MessageDispatcher* dispatcher;
  };

  class TaskObserver {
   public:
    virtual ~TaskObserver() = default;
    virtual void PreProcessTask() = 0;
    virtual void PostProcessTask() = 0;
  };

  class DestructionObserver {
   public:
    virtual ~DestructionObserver() = default;
    virtual void PreDestroyCurrentMessageLoop() = 0;
  };

  // A default loop; it becomes the calling thread's current loop.
  MessageLoop();
  // Drops every pending task unrun, detaches the proxy and clears the current-loop slot.
  ~MessageLoop() override;
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // The calling thread's loop, or null.
  static MessageLoop* current();

  void PostTask(const StdClosure& task);
  void PostDelayedTask(const StdClosure& task, TimeDelta delay);
  void PostNonNestableTask(const StdClosure& task);
  void PostNonNestableDelayedTask(const StdClosure& task, TimeDelta delay);

  // One run of the loop (nested when a run is active): installs a RunRecord, runs the pump until
  // the run quits, then puts the previous record back.
  void RunWithDispatcher(MessageDispatcher* dispatcher);
  // Runs the pump for the current RunRecord.
  void RunPump();

  RunRecord* run_record() const { return run_record_; }
  bool IsNested() const { return run_record_ && run_record_->run_depth > 1; }
  void SetNestableTasksAllowed(bool allowed) { nestable_tasks_allowed_ = allowed; }
  bool NestableTasksAllowed() const { return nestable_tasks_allowed_; }

  Type type() const { return type_; }
  const std::shared_ptr<MessageLoopProxy>& message_loop_proxy() const { return proxy_; }
  MessagePump* pump() const { return pump_.get(); }

  void AddTaskObserver(TaskObserver* observer);
  void RemoveTaskObserver(TaskObserver* observer);
  void AddDestructionObserver(DestructionObserver* observer);
  void RemoveDestructionObserver(DestructionObserver* observer);

 protected:
  MessageLoop(Type type, std::shared_ptr<MessagePump> pump);

  bool RunWork() override;
  bool RunDelayedWork(TimeTicks* next_delayed_work_time) override;
  bool RunIdleWork() override;
  // Any thread.
  virtual void QueueIncomingTask(QueuedTask task);
  // From here on the proxy refuses posts (they return false), as after the loop's end.
  void DetachProxy();

 private:
  void Construct();
  void RunTask(const QueuedTask& task);
  void AddToDelayedWorkQueue(QueuedTask task);
  void ReloadWorkQueue();
  bool DeletePendingTasks();
  // `delay` null: an immediate task.
  void PostTaskHelper(const StdClosure& task, const TimeDelta* delay, bool nestable);

  template <typename Observer, typename Call>
  void Notify(std::vector<Observer*>& list, int& depth, Call call);

  Type type_;
  RunRecord* run_record_ = nullptr;
  std::shared_ptr<MessagePump> pump_;
  bool nestable_tasks_allowed_ = true;

  std::mutex incoming_lock_;
  std::deque<QueuedTask> incoming_queue_;
  std::deque<QueuedTask> work_queue_;
  std::deque<QueuedTask> deferred_non_nestable_work_queue_;
  std::priority_queue<QueuedTask> delayed_work_queue_;
  int next_sequence_num_ = 0;
  TimeTicks recent_time_;

  std::vector<TaskObserver*> task_observers_;
  int task_notify_depth_ = 0;
  std::vector<DestructionObserver*> destruction_observers_;
  int destruction_notify_depth_ = 0;

  std::shared_ptr<MessageLoopProxy> proxy_;
};

// Only marks the kind and brings the pump along. Each detaches its proxy before the base's
// destructor starts, so another thread's post never calls into a loop whose type is changing.
class UIMessageLoop : public MessageLoop {
 public:
  UIMessageLoop();
  ~UIMessageLoop() override;
};

class IOMessageLoop : public MessageLoop {
 public:
  IOMessageLoop();
  ~IOMessageLoop() override;
};

}  // namespace vokinst
}  // namespace obase
