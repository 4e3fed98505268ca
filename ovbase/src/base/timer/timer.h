#pragma once

#include "base/callback.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/task_runner.h"
#include "base/time.h"

namespace base {

namespace internal {
class TimerTaskRecord;
}

// Runs a closure once after a delay, or repeatedly at a fixed delay, on the thread whose loop runs
// its task runner (the calling thread's by default). Used from that one thread only.
class Timer {
 public:
  Timer(bool retain_user_task, bool is_repeating);
  virtual ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  virtual bool IsRunning() const;
  virtual TimeDelta GetCurrentDelay() const;
  // Set before the first post.
  virtual void SetTaskRunner(scoped_refptr<SingleThreadTaskRunner> task_runner);
  virtual void Start(const Location& posted_from, TimeDelta delay, const Closure& user_task);
  // The posted task stays posted and does nothing when it runs.
  virtual void Stop();
  // (Re)arms with the stored delay, reusing the posted task when it is not due later than wanted.
  virtual void Reset();

  const Closure& user_task() const { return user_task_; }
  TimeTicks desired_run_time() const { return desired_run_time_; }

 private:
  friend class internal::TimerTaskRecord;

  void PostNewScheduledTask(TimeDelta delay);
  void AbandonScheduledTask();
  void RunScheduledTask();

  internal::TimerTaskRecord* scheduled_task_ = nullptr;
  scoped_refptr<SingleThreadTaskRunner> task_runner_;
  Location posted_from_;
  TimeDelta delay_;
  Closure user_task_;
  TimeTicks scheduled_run_time_;
  TimeTicks desired_run_time_;
  const bool is_repeating_;
  const bool retain_user_task_;
  bool is_running_ = false;
};

class BaseTimerMethodPointer : public Timer {
 public:
  using Timer::Timer;
};

// Fires once, then forgets its task.
class OneShotTimer : public BaseTimerMethodPointer {
 public:
  OneShotTimer() : BaseTimerMethodPointer(false, false) {}
};

// Fires at the fixed delay until stopped; the next task is posted before the user task runs.
class RepeatingTimer : public BaseTimerMethodPointer {
 public:
  RepeatingTimer() : BaseTimerMethodPointer(true, true) {}
};

}  // namespace base
