#pragma once

#include "base/memory/ref_counted.h"
#include "base/task_runner.h"

namespace base {

// Publishes a thread's task runner to code running on that thread while it lives.
class ThreadTaskRunnerHandle {
 public:
  explicit ThreadTaskRunnerHandle(scoped_refptr<SingleThreadTaskRunner> task_runner);
  ~ThreadTaskRunnerHandle();
  ThreadTaskRunnerHandle(const ThreadTaskRunnerHandle&) = delete;
  ThreadTaskRunnerHandle& operator=(const ThreadTaskRunnerHandle&) = delete;

  // The calling thread's runner; the thread must have a bound loop.
  static scoped_refptr<SingleThreadTaskRunner> Get();
  static bool IsSet();

 private:
  scoped_refptr<SingleThreadTaskRunner> task_runner_;
};

}  // namespace base
