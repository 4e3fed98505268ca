#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace ov_base_testing {

// Waits (bounded) until `done` holds; returns whether it did.
inline bool WaitUntil(std::mutex& mutex, std::condition_variable& condition,
                      const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  std::unique_lock<std::mutex> hold(mutex);
  return condition.wait_for(hold, limit, done);
}

}  // namespace ov_base_testing
