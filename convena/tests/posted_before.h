// Waiting for a framework thread to run what was posted to it before: a task of the test's own
// posted now runs after those.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "extension/thread/thread_manager.h"
#include "testing/wait.h"

namespace ovroom {

// Whether the framework thread `thread` ran, within the wait limit, every task posted to it
// before this call.
inline bool RanWhatWasPostedBefore(int64_t thread) {
  // Shared with the task: it may run after a wait that gave up.
  const auto ran = std::make_shared<std::atomic<bool>>(false);
  return obase::ThreadManager::PostTask(thread, [ran] { *ran = true; }) &&
         ov_testing::WaitUntil([&] { return ran->load(); });
}

}  // namespace ovroom
