/*
 * Sends a task that is due at once, by count or by timeout through Run, which stops the timer and
 * clears the count and the pending task before calling it. A later deferred task replaces the one
 * waiting, so a batch runs just its latest. The mutex guards this state but is released before the
 * task is called, so a task may call Invoke again.
 */
#include "business/steadi_lbs/count_timer_invoker.h"

#include "ov_base/log.h"

namespace ov_steadi {

CountTimerInvoker::CountTimerInvoker(int32_t threshold, int32_t period_ms)
    : threshold_(threshold), period_ms_(period_ms) {}

CountTimerInvoker::~CountTimerInvoker() {
  std::lock_guard<std::mutex> lock(mutex_);
  timer_.Stop();
}

void CountTimerInvoker::Run(const std::function<void()>& task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (timer_.IsRunning()) timer_.Stop();
    count_ = 0;
    pending_task_ = nullptr;
  }
  STEADI_LOG(ov_base::LV_APP) << "[count timer invoker] Invoke immediately";
  if (task) task();
}

void CountTimerInvoker::Invoke(const std::function<void()>& task, bool immediately) {
  if (immediately) {
    Run(task);
    return;
  }
  std::function<void()> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_task_ = task;
    // Only the first call of a batch starts the timer, so later calls don't push the deadline
    // back. With a threshold of 3, the third call runs the task without waiting for it.
    if (count_ == 0) {
      timer_.Start(period_ms_, [this] { OnTimeout(); });
    }
    ++count_;
    if (count_ < threshold_) return;
    STEADI_LOG(ov_base::LV_APP) << "[count timer invoker][times] Invoke task";
    // A copy is needed: Run takes its task by reference and clears pending_task_ before calling
    // it.
    due = pending_task_;
  }
  Run(due);
}

void CountTimerInvoker::OnTimeout() {
  std::function<void()> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    due = pending_task_;
  }
  STEADI_LOG(ov_base::LV_APP) << "[count timer invoker][time out] Invoke task";
  Run(due);
}

}  // namespace ov_steadi
