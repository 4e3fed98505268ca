#pragma once

#include <functional>
#include <memory>

#include "ov_base/ov_object.h"
#include "ov_base/task_loop.h"

namespace ov_base {

// Its weak flag identifies the current run of a Timer.
class WeakCallbackFlag : public OVObjectIMPL {};

// One-shot timer on a task loop, cancelled by restarting, stopping or destroying it.
class Timer {
 public:
  explicit Timer(const std::shared_ptr<ITaskLoop>& loop);
  virtual ~Timer() = default;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // With no loop given at construction, the calling thread's loop; none: nothing happens.
  virtual void Start(int delay_ms, const std::function<void()>& task, int count = 0);
  void Stop();
  // True from Start until Stop, also after the task ran.
  bool IsRunning();

 private:
  std::weak_ptr<ITaskLoop> loop_;
  WeakCallbackFlag flag_;
};

}  // namespace ov_base
