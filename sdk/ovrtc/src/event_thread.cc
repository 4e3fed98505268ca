#include "event_thread.h"

#include <utility>

#include "base/threading/exit_stop.h"
#include "base/threading/wait_rule.h"

namespace ovrtc {
namespace internal {

EventThread::EventThread() : thread_([this] { Run(); }) {}

EventThread::~EventThread() {
  Stop();
  if (thread_.joinable()) thread_.detach();  // destroyed from one of its own events
}

bool EventThread::Post(std::function<void()> event) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_) return false;
    events_.push_back(std::move(event));
  }
  changed_.notify_all();
  return true;
}

bool EventThread::Flush() {
  if (std::this_thread::get_id() == thread_.get_id()) return false;
  std::mutex done_mutex;
  std::condition_variable done_changed;
  bool done = false;
  bool posted = Post([&] {
    std::lock_guard<std::mutex> hold(done_mutex);
    done = true;
    done_changed.notify_all();
  });
  if (!posted) return false;
  base::WaitRule::WaitUntil(done_mutex, done_changed, [&] { return done; });
  return true;
}

void EventThread::Stop() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  base::WaitRule::Join(thread_);  // left joinable on the thread itself
}

void EventThread::Run() {
  const base::WaitRule::ScopedBusy joined;  // the engine's release joins it: no teardown runs here
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !events_.empty(); });
    if (events_.empty()) return;  // stopping with nothing left
    std::function<void()> event = std::move(events_.front());
    events_.pop_front();
    lock.unlock();
    {
      const base::ExitStop::ScopedWork work(true);  // the thread stops here at the exit
      event();
    }
    lock.lock();
  }
}

}  // namespace internal
}  // namespace ovrtc
