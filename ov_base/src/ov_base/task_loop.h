#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace ov_base {

using Task = std::function<void()>;

// Posting side of a thread object.
class ITaskDelegate {
 public:
  virtual ~ITaskDelegate() = default;
  virtual void PostTask(const Task& task) = 0;
  virtual void PostPriorityTask(const Task& task) = 0;
  virtual void PostDelayedTask(int delay_ms, const Task& task) = 0;
  virtual void PostRepeatingTask(int delay_ms, const Task& task, int count) = 0;
};

class ITaskPostor {
 public:
  virtual ~ITaskPostor() = default;
  virtual void PostTask(const Task& task) = 0;
  virtual void PostPriorityTask(const Task& task) = 0;
  virtual void PostDelayedTask(int delay_ms, const Task& task) = 0;
  virtual void PostRepeatingTask(int delay_ms, const Task& task, int64_t count) = 0;
};

// Shared handle of a thread's task loop; posting through it drops the task when the thread is
// gone or has not started.
class ITaskLoop : public ITaskPostor {
 public:
  virtual void SetDelegate(const std::shared_ptr<ITaskDelegate>& delegate) = 0;
};

}  // namespace ov_base
