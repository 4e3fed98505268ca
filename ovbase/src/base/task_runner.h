#pragma once

#include "base/callback.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/time.h"

namespace base {

// Accepts tasks from any thread for running elsewhere.
class TaskRunner : public RefCountedThreadSafe<TaskRunner> {
 public:
  // False when the task can never run (its closure is then released).
  virtual bool PostDelayedTask(const Location& from_here, const Closure& task, TimeDelta delay) = 0;
  virtual bool RunsTasksOnCurrentThread() const = 0;

  bool PostTask(const Location& from_here, const Closure& task) {
    return PostDelayedTask(from_here, task, TimeDelta());
  }

 protected:
  friend class RefCountedThreadSafe<TaskRunner>;
  TaskRunner() = default;
  virtual ~TaskRunner() = default;
};

// Runs its tasks one at a time in posting order.
class SequencedTaskRunner : public TaskRunner {
 public:
  virtual bool PostNonNestableDelayedTask(const Location& from_here, const Closure& task,
                                          TimeDelta delay) = 0;
  bool PostNonNestableTask(const Location& from_here, const Closure& task) {
    return PostNonNestableDelayedTask(from_here, task, TimeDelta());
  }
};

// Runs its tasks on one thread.
class SingleThreadTaskRunner : public SequencedTaskRunner {
 public:
  bool BelongsToCurrentThread() const { return RunsTasksOnCurrentThread(); }
};

}  // namespace base
