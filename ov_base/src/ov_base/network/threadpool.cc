/*
 * Workers share one queue through a reference-counted State; each sleeps until a task arrives or
 * the pool stops, and runs its task outside the lock so others can take work meanwhile.
 */
#include "ov_base/network/threadpool.h"

namespace OCBASE {
namespace network {

threadpool::threadpool(size_t thread_count) {
  for (size_t i = 0; i < thread_count && threads_.size() < kMaxThreads; ++i) {
    ++state_->idle;
    std::shared_ptr<State> state = state_;
    threads_.emplace_back([state] { Work(state); });
  }
}

threadpool::~threadpool() {
  // Taking the mutex between this store and the notify ensures that no worker has tested the old
  // flag without yet waiting, so none misses the wake-up.
  state_->run = false;
  { std::lock_guard<std::mutex> lock(state_->mutex); }
  state_->wake.notify_all();
  for (auto& thread : threads_) {
    if (!thread.joinable()) continue;
    if (thread.get_id() == std::this_thread::get_id()) {
      // A task may release the pool from its own worker, and a thread cannot join itself.
      thread.detach();
    } else {
      thread.join();
    }
  }
}

void threadpool::Work(const std::shared_ptr<State>& state) {
  while (state->run) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->wake.wait(lock, [&] { return !state->run || !state->tasks.empty(); });
      if (!state->run && state->tasks.empty()) return;
      task = std::move(state->tasks.front());
      state->tasks.pop_front();
    }
    --state->idle;
    task();
    ++state->idle;
  }
}

}  // namespace network
}  // namespace OCBASE
