/*
 * Queues closures posted from any thread and runs them on the loop's thread when the pump calls
 * back. A post lands in incoming_queue_, the one queue guarded by incoming_lock_; RunWork swaps it
 * into work_queue_ and from there runs a task, moves it to the delayed heap or defers it.
 * RunDelayedWork serves the heap, and RunIdleWork serves the deferred tasks and then acts on a
 * quit request. Build a loop on the thread that will run it, since construction claims that
 * thread's current-loop slot.
 */
#include "setup_base/message_loop/message_loop.h"

#include <algorithm>

#include "setup_base/message_loop/default_message_pump.h"
#include "setup_base/message_loop/message_loop_proxy.h"
#include "setup_base/message_loop/win_io_message_pump.h"
#include "setup_base/message_loop/win_ui_message_pump.h"

namespace obase {
inline namespace vokinst {
namespace {

thread_local MessageLoop* t_current_loop = nullptr;

// Passes that drop pending tasks at destruction; dropping a closure may post new ones.
constexpr int kMaxDestructionPasses = 100;

}  // namespace

// std::priority_queue keeps the greatest element on top, so the order is reversed: of (due 200,
// number 1), (due 100, number 7) and (due 100, number 4), the last comes out first.
bool QueuedTask::operator<(const QueuedTask& other) const {
  if (delayed_run_time < other.delayed_run_time) return false;
  if (delayed_run_time > other.delayed_run_time) return true;
  return sequence_num > other.sequence_num;
}

MessageLoop::MessageLoop() : type_(Type::kDefault), pump_(std::make_shared<DefaultMessagePump>()) {
  Construct();
}

MessageLoop::MessageLoop(Type type, std::shared_ptr<MessagePump> pump)
    : type_(type), pump_(std::move(pump)) {
  Construct();
}

void MessageLoop::Construct() {
  t_current_loop = this;
  proxy_ = MessageLoopProxy::Create(this);
}

UIMessageLoop::UIMessageLoop() : MessageLoop(Type::kUI, std::make_shared<WinUIMessagePump>()) {}

IOMessageLoop::IOMessageLoop() : MessageLoop(Type::kIO, std::make_shared<WinIOMessagePump>()) {}

UIMessageLoop::~UIMessageLoop() { DetachProxy(); }

IOMessageLoop::~IOMessageLoop() { DetachProxy(); }

void MessageLoop::DetachProxy() {
  // DetachLoop takes the proxy's lock, so this also waits for a post in progress. The base
  // destructor detaches again, which changes nothing.
  if (proxy_) proxy_->DetachLoop();
}

MessageLoop::~MessageLoop() {
  for (int pass = 0; pass < kMaxDestructionPasses; ++pass) {
    DeletePendingTasks();
    ReloadWorkQueue();
    // Another pass follows only if this second sweep found delayed tasks.
    if (!DeletePendingTasks()) break;
  }
  Notify(destruction_observers_, destruction_notify_depth_,
         [](DestructionObserver* o) { o->PreDestroyCurrentMessageLoop(); });
  proxy_->DetachLoop();
  proxy_.reset();
  if (t_current_loop == this) t_current_loop = nullptr;
}

MessageLoop* MessageLoop::current() { return t_current_loop; }

void MessageLoop::PostTask(const StdClosure& task) { PostTaskHelper(task, nullptr, true); }

void MessageLoop::PostDelayedTask(const StdClosure& task, TimeDelta delay) {
  PostTaskHelper(task, &delay, true);
}

void MessageLoop::PostNonNestableTask(const StdClosure& task) {
  PostTaskHelper(task, nullptr, false);
}

void MessageLoop::PostNonNestableDelayedTask(const StdClosure& task, TimeDelta delay) {
  PostTaskHelper(task, &delay, false);
}

void MessageLoop::PostTaskHelper(const StdClosure& task, const TimeDelta* delay, bool nestable) {
  QueuedTask queued;
  queued.std_task = task;
  // The delay counts from the post, not from when the loop picks the task up. A zero delay still
  // gets a due time here and goes through the heap.
  if (delay) queued.delayed_run_time = TimeTicks::Now() + *delay;
  queued.nestable = nestable;
  QueueIncomingTask(std::move(queued));
}

void MessageLoop::QueueIncomingTask(QueuedTask task) {
  std::shared_ptr<MessagePump> pump;
  {
    std::lock_guard<std::mutex> lock(incoming_lock_);
    bool was_empty = incoming_queue_.empty();
    incoming_queue_.push_back(std::move(task));
    if (!was_empty) return;  // The pump has been woken already.
    pump = pump_;
  }
  // Outside the lock; the reference keeps the pump alive even if a task destroys the loop.
  pump->ScheduleWork();
}

void MessageLoop::RunWithDispatcher(MessageDispatcher* dispatcher) {
  // The record lives on this stack frame and has its own quit_received, so quitting a nested run
  // (depth 2) leaves the outer one (depth 1) going.
  RunRecord record{run_record_ ? run_record_->run_depth + 1 : 1, false, dispatcher};
  RunRecord* previous = run_record_;
  run_record_ = &record;
  RunPump();
  run_record_ = previous;
}

void MessageLoop::RunPump() {
  if (run_record_ && run_record_->dispatcher && type_ == Type::kUI) {
    // The cast relies on a kUI loop being built with a WinUIMessagePump. Other types ignore the
    // dispatcher.
    static_cast<WinUIMessagePump*>(pump_.get())->RunWithDispatcher(this, run_record_->dispatcher);
  } else {
    pump_->Run(this);
  }
}

// Runs at most one task per call, so the pump gets a turn between tasks. At depth 2, a batch of
// delayed, non-nestable and nestable tasks goes to the heap, the deferred queue and RunTask in
// turn, and the call returns true.
bool MessageLoop::RunWork() {
  if (!nestable_tasks_allowed_) return false;
  for (;;) {
    ReloadWorkQueue();
    if (work_queue_.empty()) return false;
    do {
      QueuedTask task = std::move(work_queue_.front());
      work_queue_.pop_front();
      if (!task.delayed_run_time.is_null()) {
        AddToDelayedWorkQueue(std::move(task));
        continue;
      }
      if (task.nestable || !run_record_ || run_record_->run_depth == 1) {
        RunTask(task);
        return true;
      }
      deferred_non_nestable_work_queue_.push_back(std::move(task));
    } while (!work_queue_.empty());
  }
}

void MessageLoop::AddToDelayedWorkQueue(QueuedTask task) {
  task.sequence_num = next_sequence_num_++;
  int sequence_num = task.sequence_num;
  TimeTicks due = task.delayed_run_time;
  delayed_work_queue_.push(std::move(task));
  // The pump is told only if the new task became the earliest: with the top due at 100, one due at
  // 50 is announced, one due at 150 is not.
  if (delayed_work_queue_.top().sequence_num == sequence_num) pump_->ScheduleDelayedWork(due);
}

bool MessageLoop::RunDelayedWork(TimeTicks* next_delayed_work_time) {
  if (!nestable_tasks_allowed_ || delayed_work_queue_.empty()) {
    recent_time_ = TimeTicks();
    *next_delayed_work_time = TimeTicks();
    return false;
  }
  // With tasks due at 100, 105 and 120 and the clock at 110, the first call stores 110, the second
  // runs the 105 task on that reading, and the third reads the clock again.
  TimeTicks next_run_time = delayed_work_queue_.top().delayed_run_time;
  if (next_run_time > recent_time_) {
    recent_time_ = TimeTicks::Now();  // One clock reading serves every task already due.
    if (next_run_time > recent_time_) {
      *next_delayed_work_time = next_run_time;
      return false;
    }
  }
  QueuedTask task = delayed_work_queue_.top();
  delayed_work_queue_.pop();
  if (!delayed_work_queue_.empty())
    *next_delayed_work_time = delayed_work_queue_.top().delayed_run_time;
  if (task.nestable || !run_record_ || run_record_->run_depth == 1) {
    RunTask(task);
    return true;
  }
  deferred_non_nestable_work_queue_.push_back(std::move(task));
  return false;
}

bool MessageLoop::RunIdleWork() {
  // Non-nestable tasks put off by a nested run wait here for the outermost run to go idle, one per
  // call. At that depth a quit is acted on only once none is left.
  if (run_record_ && run_record_->run_depth == 1 && !deferred_non_nestable_work_queue_.empty()) {
    QueuedTask task = std::move(deferred_non_nestable_work_queue_.front());
    deferred_non_nestable_work_queue_.pop_front();
    RunTask(task);
    return true;
  }
  if (run_record_ && run_record_->quit_received) pump_->Quit();
  return false;
}

void MessageLoop::RunTask(const QueuedTask& task) {
  // Keeps a pump started inside the closure from running immediate or delayed tasks unless
  // SetNestableTasksAllowed(true) is called first.
  nestable_tasks_allowed_ = false;
  Notify(task_observers_, task_notify_depth_, [](TaskObserver* o) { o->PreProcessTask(); });
  task.std_task();
  Notify(task_observers_, task_notify_depth_, [](TaskObserver* o) { o->PostProcessTask(); });
  nestable_tasks_allowed_ = true;
}

void MessageLoop::ReloadWorkQueue() {
  // The swap below needs an empty work_queue_, or leftovers would land back in the incoming queue.
  if (!work_queue_.empty()) return;
  std::lock_guard<std::mutex> lock(incoming_lock_);
  if (incoming_queue_.empty()) return;
  incoming_queue_.swap(work_queue_);  // The whole batch at once.
}

bool MessageLoop::DeletePendingTasks() {
  bool found_delayed = false;
  // Moved out first: dropping a closure may post to this loop.
  std::deque<QueuedTask> work;
  work.swap(work_queue_);
  while (!work.empty()) {
    QueuedTask task = std::move(work.front());
    work.pop_front();
    // Delayed tasks join the heap first so that the result reports them too; immediate ones are
    // dropped uncounted.
    if (!task.delayed_run_time.is_null()) {
      task.sequence_num = next_sequence_num_++;
      delayed_work_queue_.push(std::move(task));
    }
  }
  std::deque<QueuedTask> deferred;
  deferred.swap(deferred_non_nestable_work_queue_);
  deferred.clear();
  std::priority_queue<QueuedTask> delayed;
  delayed.swap(delayed_work_queue_);
  found_delayed = !delayed.empty();
  while (!delayed.empty()) delayed.pop();
  return found_delayed;
}

// Walks by index because an observer may add others during the call and move the vector's storage;
// those added are called in the same round. Slots stay put until the outermost notification ends:
// if A in [A, B, C] removes B, the list is [A, null, C], C is still called, and [A, C] remains.
template <typename Observer, typename Call>
void MessageLoop::Notify(std::vector<Observer*>& list, int& depth, Call call) {
  ++depth;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i]) call(list[i]);
  if (--depth == 0) list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
}

namespace {

template <typename Observer>
void RemoveObserver(std::vector<Observer*>& list, int depth, Observer* observer) {
  auto it = std::find(list.begin(), list.end(), observer);
  if (it == list.end()) return;
  if (depth > 0)
    *it = nullptr;  // Compacted when the notification ends.
  else
    list.erase(it);
}

}  // namespace

// Duplicates are not checked: an observer added twice is called twice and takes two removals.
void MessageLoop::AddTaskObserver(TaskObserver* observer) { task_observers_.push_back(observer); }

void MessageLoop::RemoveTaskObserver(TaskObserver* observer) {
  RemoveObserver(task_observers_, task_notify_depth_, observer);
}

void MessageLoop::AddDestructionObserver(DestructionObserver* observer) {
  destruction_observers_.push_back(observer);
}

void MessageLoop::RemoveDestructionObserver(DestructionObserver* observer) {
  RemoveObserver(destruction_observers_, destruction_notify_depth_, observer);
}

}  // namespace vokinst
}  // namespace obase
