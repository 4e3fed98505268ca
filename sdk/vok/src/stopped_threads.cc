#include "stopped_threads.h"

#include <utility>

namespace vok {
namespace internal {

void StoppedThreads::Add(std::thread thread) {
  if (!thread.joinable()) return;
  std::lock_guard<std::mutex> hold(mutex_);
  threads_.push_back(std::move(thread));
}

void StoppedThreads::JoinAll() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

}  // namespace internal
}  // namespace vok
