#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace base {

// An in-process completion port: finished operations are posted as packets (key, context,
// bytes transferred, error) and taken first in, first out, with a time-out. Linux has no kernel
// object with these semantics; the input-output pump runs on this queue.
class CompletionQueue {
 public:
  struct Packet {
    uintptr_t key = 0;
    void* context = nullptr;
    uint32_t bytes_transferred = 0;
    uint32_t error = 0;
  };

  void Post(const Packet& packet);
  // Waits up to `timeout_ms` (-1: no time-out) for a packet; false when none came.
  bool Get(int timeout_ms, Packet* packet);

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  std::deque<Packet> packets_;
};

}  // namespace base
