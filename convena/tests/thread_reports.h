// Reports gathered from callbacks, each with the framework thread it came on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "extension/thread/framework_thread.h"

namespace ovroom {

// Reports, one text each, with the framework thread identifier they came on (-1: none).
class Reports {
 public:
  void Add(const std::string& text) {
    const obase::internal::FrameworkThreadTlsData* data =
        obase::internal::GetFrameworkThreadTlsData();
    // Notified under the lock: a waiter that returns may destroy the reports at once.
    std::lock_guard<std::mutex> hold(mutex_);
    texts_.push_back(text);
    thread_ids_.push_back(data ? data->identifier : -1);
    callers_.push_back(std::this_thread::get_id());
    changed_.notify_all();
  }
  bool WaitFor(size_t count, int timeout_ms = 10000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return texts_.size() >= count; });
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> hold(mutex_);
    return texts_;
  }
  std::vector<int64_t> ThreadIds() {
    std::lock_guard<std::mutex> hold(mutex_);
    return thread_ids_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    texts_.clear();
    thread_ids_.clear();
    callers_.clear();
  }
  std::vector<std::thread::id> Callers() {
    std::lock_guard<std::mutex> hold(mutex_);
    return callers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> texts_;
  std::vector<int64_t> thread_ids_;
  std::vector<std::thread::id> callers_;
};

}  // namespace ovroom
