/*
 * Keeps at most one live posted task per timer and moves the deadline without reposting where it
 * can. Start stores the task and delay, then Reset either leaves an earlier posted task in place
 * or abandons it and posts a new one. The posted closure owns a TimerTaskRecord, while the timer
 * holds only a raw pointer to it, so whichever side ends first must clear the link. When the
 * record runs, RunScheduledTask either waits out the remainder or runs the user task.
 */
#include "base/timer/timer.h"

#include <memory>

#include "base/thread_task_runner_handle.h"

namespace base {

namespace internal {

// The posted task's record: points back at its timer until run or abandoned.
class TimerTaskRecord {
 public:
  explicit TimerTaskRecord(Timer* timer) : timer_(timer) {}
  // Deleted unrun (its loop went away): the timer it still belongs to stops.
  ~TimerTaskRecord() {
    if (timer_) {
      timer_->scheduled_task_ = nullptr;
      Timer* timer = timer_;
      timer_ = nullptr;
      timer->Stop();
    }
  }

  // Both links are cut before the timer is called, because the user task may delete the timer and
  // this record's destructor must not touch it afterwards.
  void Run() {
    if (!timer_) return;  // abandoned
    Timer* timer = timer_;
    timer_ = nullptr;
    timer->scheduled_task_ = nullptr;
    timer->RunScheduledTask();
  }

  void Abandon() { timer_ = nullptr; }

 private:
  Timer* timer_;
};

}  // namespace internal

Timer::Timer(bool retain_user_task, bool is_repeating)
    : is_repeating_(is_repeating), retain_user_task_(retain_user_task) {}

Timer::~Timer() {
  Stop();
  // Without this the record still queued in the loop would point at a destroyed timer.
  AbandonScheduledTask();
}

bool Timer::IsRunning() const { return is_running_; }

TimeDelta Timer::GetCurrentDelay() const { return delay_; }

void Timer::SetTaskRunner(scoped_refptr<SingleThreadTaskRunner> task_runner) {
  task_runner_ = std::move(task_runner);
}

void Timer::Start(const Location& posted_from, TimeDelta delay, const Closure& user_task) {
  posted_from_ = posted_from;
  delay_ = delay;
  user_task_ = user_task;
  Reset();
}

void Timer::Stop() {
  is_running_ = false;
  if (!retain_user_task_) user_task_.Reset();
}

void Timer::Reset() {
  if (scheduled_task_) {
    // A zero delay gives the null time, which sorts before any real deadline, so a pending delayed
    // task is replaced, while a pending immediate one is reused.
    desired_run_time_ = delay_ > TimeDelta() ? TimeTicks::Now() + delay_ : TimeTicks();
    if (desired_run_time_ >= scheduled_run_time_) {
      // The posted task fires first and waits for the rest.
      is_running_ = true;
      return;
    }
    AbandonScheduledTask();
  }
  PostNewScheduledTask(delay_);
}

void Timer::PostNewScheduledTask(TimeDelta delay) {
  is_running_ = true;
  auto record = std::make_unique<internal::TimerTaskRecord>(this);
  scheduled_task_ = record.get();
  scoped_refptr<SingleThreadTaskRunner> runner =
      task_runner_ ? task_runner_ : ThreadTaskRunnerHandle::Get();
  // The closure owns the record, so dropping the closure unrun reaches the destructor that stops
  // the timer.
  Closure task = MakeClosure([record = std::move(record)] { record->Run(); });
  if (delay > TimeDelta()) {
    scheduled_run_time_ = desired_run_time_ = TimeTicks::Now() + delay;
    runner->PostDelayedTask(posted_from_, task, delay);
  } else {
    scheduled_run_time_ = desired_run_time_ = TimeTicks();
    runner->PostTask(posted_from_, task);
  }
}

void Timer::AbandonScheduledTask() {
  if (scheduled_task_) {
    scheduled_task_->Abandon();
    scheduled_task_ = nullptr;
  }
}

void Timer::RunScheduledTask() {
  if (!is_running_) return;
  // The deadline moved while the task was queued. With a 100 ms delay started at 0 and Reset at
  // 60, the task fires at 100, sees 160 and posts again for 60 ms.
  if (desired_run_time_ > scheduled_run_time_) {
    TimeTicks now = TimeTicks::Now();
    if (desired_run_time_ > now) {
      PostNewScheduledTask(desired_run_time_ - now);
      return;
    }
  }
  // Copied because Stop clears user_task_ on a timer that does not retain it, and the task may
  // delete the timer while running.
  Closure task = user_task_;
  if (is_repeating_) {
    PostNewScheduledTask(delay_);
  } else {
    Stop();
  }
  // The timer may be gone after this (the task may delete it).
  task.Run();
}

}  // namespace base
