/*
 * Hands packets between threads through a deque guarded by one mutex; the wait predicate absorbs
 * spurious wake-ups.
 */
#include "base/message_loop/completion_queue.h"

#include <chrono>

namespace base {

void CompletionQueue::Post(const Packet& packet) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    packets_.push_back(packet);
  }
  // Notified after unlocking, so the woken thread need not wait for the mutex.
  condition_.notify_one();
}

bool CompletionQueue::Get(int timeout_ms, Packet* packet) {
  std::unique_lock<std::mutex> hold(mutex_);
  auto ready = [this] { return !packets_.empty(); };
  if (timeout_ms < 0) {
    condition_.wait(hold, ready);
  } else if (!condition_.wait_for(hold, std::chrono::milliseconds(timeout_ms), ready)) {
    return false;
  }
  *packet = packets_.front();
  packets_.pop_front();
  return true;
}

}  // namespace base
