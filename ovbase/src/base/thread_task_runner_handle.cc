/*
 * Keeps a per-thread pointer to the handle built last, so code can find its thread's task runner.
 * Get fails its CHECK without a handle; IsSet tests for one.
 */
#include "base/thread_task_runner_handle.h"

#include "base/logging.h"

namespace base {

namespace {
thread_local ThreadTaskRunnerHandle* t_current_handle = nullptr;
}  // namespace

ThreadTaskRunnerHandle::ThreadTaskRunnerHandle(scoped_refptr<SingleThreadTaskRunner> task_runner)
    : task_runner_(std::move(task_runner)) {
  CHECK(task_runner_);
  t_current_handle = this;
}

ThreadTaskRunnerHandle::~ThreadTaskRunnerHandle() {
  // A newer handle may own the slot, which then stays.
  if (t_current_handle == this) t_current_handle = nullptr;
}

scoped_refptr<SingleThreadTaskRunner> ThreadTaskRunnerHandle::Get() {
  CHECK(t_current_handle != nullptr);
  return t_current_handle->task_runner_;
}

bool ThreadTaskRunnerHandle::IsSet() { return t_current_handle != nullptr; }

}  // namespace base
