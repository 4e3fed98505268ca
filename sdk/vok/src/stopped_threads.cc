/*
 * Collects threads under a lock and joins them outside it, so Add never waits for a join.
 */
#include "stopped_threads.h"

#include <utility>

#include "base/threading/wait_rule.h"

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
    // Detached because destroying a std::thread that is still joinable calls std::terminate.
    if (!base::WaitRule::Join(thread)) thread.detach();
  }
}

}  // namespace internal
}  // namespace vok
