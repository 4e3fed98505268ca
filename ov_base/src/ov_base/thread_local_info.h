#pragma once

#include <memory>
#include <string>

#include "ov_base/task_loop.h"

namespace ov_base {

// What a running component thread publishes about itself.
struct ThreadLocalInfo {
  std::string name;
  std::shared_ptr<ITaskLoop> task_loop;
  int thread_id = 0;
};

// The calling thread's record, or null.
ThreadLocalInfo* GetThreadLocalInfo();
// Creates the calling thread's record when missing and copies the given one into it.
void SetThreadLocalInfo(const ThreadLocalInfo& info);
void ClearThreadLocalInfo();

// The operating system's id of the calling thread.
int CurrentOsThreadId();

}  // namespace ov_base
