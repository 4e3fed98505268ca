#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "ov_base/timer.h"

namespace ov_steadi {

// Coalesces requests to run a task: immediate ones run at once; deferred ones run once when
// `threshold` of them have come or `period_ms` has passed since the first, whichever is first.
class CountTimerInvoker {
 public:
  CountTimerInvoker(int32_t threshold, int32_t period_ms);
  ~CountTimerInvoker();
  CountTimerInvoker(const CountTimerInvoker&) = delete;
  CountTimerInvoker& operator=(const CountTimerInvoker&) = delete;

  // The deferred timer runs on the task loop of the thread that starts it; on a thread without
  // one only the threshold triggers.
  void Invoke(const std::function<void()>& task, bool immediately);

 private:
  void Run(const std::function<void()>& task);
  void OnTimeout();

  const int32_t threshold_;
  const int32_t period_ms_;
  std::mutex mutex_;
  int32_t count_ = 0;
  std::function<void()> pending_task_;
  // Its task is a weak closure of the timer itself, cancelled with it.
  ov_base::Timer timer_{nullptr};
};

}  // namespace ov_steadi
