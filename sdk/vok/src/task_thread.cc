#include "task_thread.h"

#include <pthread.h>

#include <utility>

#include "base/threading/exit_stop.h"
#include "base/threading/wait_rule.h"

namespace vok {
namespace internal {

TaskThread::TaskThread(std::string name) : queue_(std::make_shared<Queue>()) {
  thread_ = std::thread([queue = queue_, name = std::move(name)] { Run(queue, name); });
}

TaskThread::~TaskThread() { Stop(); }

bool TaskThread::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> hold(queue_->mutex);
    if (queue_->stopping) return false;
    queue_->tasks.push_back(std::move(task));
  }
  queue_->changed.notify_one();
  return true;
}

void TaskThread::Stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> hold(queue_->mutex);
    queue_->stopping = true;
    dropped.swap(queue_->tasks);
  }
  queue_->changed.notify_all();
  dropped.clear();  // outside the lock: a dropped task's captures may post again
  if (!base::WaitRule::Join(thread_)) thread_.detach();
}

void TaskThread::Run(const std::shared_ptr<Queue>& queue, const std::string& name) {
  const base::WaitRule::ScopedBusy joined;  // its owner's clean-up joins it: no teardown runs here
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  std::unique_lock<std::mutex> lock(queue->mutex);
  for (;;) {
    queue->changed.wait(lock, [&] { return queue->stopping || !queue->tasks.empty(); });
    if (queue->stopping) return;
    std::function<void()> task = std::move(queue->tasks.front());
    queue->tasks.pop_front();
    lock.unlock();
    {
      const base::ExitStop::ScopedWork work(true);  // the thread stops here at the exit
      task();
      task = nullptr;  // its captures go here, outside the lock
    }
    lock.lock();
  }
}

}  // namespace internal
}  // namespace vok
