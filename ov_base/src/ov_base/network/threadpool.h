#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace OCBASE {
namespace network {

// Fixed pool of at most 16 worker threads running queued tasks in order.
class threadpool {
 public:
  static constexpr size_t kMaxThreads = 16;

  explicit threadpool(size_t thread_count);
  ~threadpool();
  threadpool(const threadpool&) = delete;
  threadpool& operator=(const threadpool&) = delete;

  template <typename F, typename... Args>
  std::future<void> commit(F&& function, Args&&... args) {
    if (!state_->run) throw std::runtime_error("commit on ThreadPool is stopped.");
    auto task = std::make_shared<std::packaged_task<void()>>(
        std::bind(std::forward<F>(function), std::forward<Args>(args)...));
    std::future<void> result = task->get_future();
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->tasks.emplace_back([task] { (*task)(); });
    }
    state_->wake.notify_one();
    return result;
  }

  int idle_count() const { return state_->idle; }
  size_t thread_count() const { return threads_.size(); }

 private:
  // Shared with the threads, so one released from its own task can finish safely.
  struct State {
    std::deque<std::function<void()>> tasks;
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> run{true};
    std::atomic<int> idle{0};
  };
  static void Work(const std::shared_ptr<State>& state);

  std::vector<std::thread> threads_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace network
}  // namespace OCBASE
