#include "ov_base/base_thread.h"

#include <pthread.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <system_error>

#include "ov_base/log.h"

namespace ov_base {
namespace {

// Waiting with nothing due: 61 days.
constexpr int64_t kIdleWaitMs = 5270400000LL;

void NameOsThread(const std::string& name) {
  // The kernel keeps at most 15 bytes; the full name stays in the thread's record.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace

int IThread::SIG_InternalBegin() {
  std::puts("ov_base::IThread::SIG_InternalBegin");
  return 0;
}
int IThread::SIG_ThreadBegin() {
  std::puts("ov_base::IThread::SIG_ThreadBegin");
  return 0;
}
int IThread::SIG_ThreadEnd() {
  std::puts("ov_base::IThread::SIG_ThreadEnd");
  return 0;
}
int IThread::SIG_InternalEnd() {
  std::puts("ov_base::IThread::SIG_InternalEnd");
  return 0;
}

int64_t MonotonicNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- ThreadTaskLoop ----

void BaseThread::ThreadTaskLoop::SetDelegate(const std::shared_ptr<ITaskDelegate>& delegate) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegate_ = delegate;
}

std::shared_ptr<BaseThread> BaseThread::ThreadTaskLoop::Owner() {
  std::shared_ptr<ITaskDelegate> delegate;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate = delegate_.lock();
  }
  return std::dynamic_pointer_cast<BaseThread>(delegate);
}

void BaseThread::ThreadTaskLoop::PostTask(const Task& task) {
  if (auto owner = Owner()) owner->PostTask(task);
}

void BaseThread::ThreadTaskLoop::PostPriorityTask(const Task& task) {
  if (auto owner = Owner()) owner->PostPriorityTask(task);
}

void BaseThread::ThreadTaskLoop::PostDelayedTask(int delay_ms, const Task& task) {
  if (auto owner = Owner()) owner->PostDelayedTask(delay_ms, task);
}

void BaseThread::ThreadTaskLoop::PostRepeatingTask(int delay_ms, const Task& task, int64_t count) {
  if (auto owner = Owner()) owner->PostRepeatingTask64(delay_ms, task, count);
}

// ---- BaseThread ----

BaseThread::BaseThread(const std::string& name)
    : name_(name), task_loop_(std::make_shared<ThreadTaskLoop>()) {
  priority_working_.push_front([this] {
    // A throwing slot must not keep Start from returning.
    try {
      Emit<>(SignalKey(&IThread::SIG_InternalBegin));
      Emit<>(SignalKey(&IThread::SIG_ThreadBegin));
    } catch (...) {
    }
    running_ = true;
  });
}

BaseThread::~BaseThread() {
  if (thread_) {
    Quit();
    if (thread_->joinable()) {
      if (IsOwnOsThread()) {
        // Only at the end of the thread's function, which holds nothing of the object.
        thread_->detach();
      } else {
        thread_->join();
      }
    }
    running_ = false;
    thread_.reset();
  }
}

bool BaseThread::IsRunning() { return running_; }

bool BaseThread::Start() {
  std::shared_ptr<BaseThread> keep_alive = SharedFromThis<BaseThread>();
  auto thread = std::make_unique<std::thread>([this] {
    while (!handle_stored_) std::this_thread::yield();
    ThreadMain();
    // The last step: after a stop asked from this loop, this may destroy the object.
    std::shared_ptr<BaseThread> kept = std::move(kept_until_thread_ends_);
  });
  if (thread_ && thread_->joinable()) std::terminate();
  thread_ = std::move(thread);
  handle_stored_ = true;
  while (!running_ && !loop_ended_) std::this_thread::yield();
  return running_ || loop_ended_;
}

bool BaseThread::Stop() {
  Quit();
  if (IsOwnOsThread()) {
    // Asked by a task of this loop (a host releasing the service from its callback): the loop
    // ends once that task returns, and the thread's function holds the object until then, so
    // the caller may drop its last reference right away.
    kept_until_thread_ends_ = SharedFromThis<BaseThread>();
  } else {
    Join();
  }
  const bool was_running = running_;
  running_ = false;
  return was_running;
}

bool BaseThread::IsOwnOsThread() const {
  return thread_ && thread_->get_id() == std::this_thread::get_id();
}

void BaseThread::Join() { InternalJoin(); }

void BaseThread::Run() { ThreadMain(); }

std::shared_ptr<ITaskLoop> BaseThread::GetTaskLoop() { return task_loop_; }

bool BaseThread::IsCurrentThread() {
  ThreadLocalInfo* info = GetThreadLocalInfo();
  return info && thread_id_ != 0 && info->thread_id == thread_id_;
}

void BaseThread::SetThreadLocalInfo(const ThreadLocalInfo& info) {
  ov_base::SetThreadLocalInfo(info);
}

void BaseThread::ClearThreadLocalInfo() { ov_base::ClearThreadLocalInfo(); }

void BaseThread::PostTask(const Task& task) {
  {
    std::lock_guard<std::recursive_mutex> lock(normal_incoming_mutex_);
    normal_incoming_.push_back(task);
  }
  Wake();
}

void BaseThread::PostPriorityTask(const Task& task) {
  {
    std::lock_guard<std::recursive_mutex> lock(priority_incoming_mutex_);
    priority_incoming_.push_back(task);
  }
  Wake();
}

void BaseThread::PostDelayedTask(int delay_ms, const Task& task) {
  PostRepeatingTask64(delay_ms, task, 0);
}

void BaseThread::PostRepeatingTask(int delay_ms, const Task& task, int count) {
  PostRepeatingTask64(delay_ms, task, count);
}

void BaseThread::PostRepeatingTask64(int delay_ms, const Task& task, int64_t count) {
  {
    std::lock_guard<std::recursive_mutex> lock(delayed_mutex_);
    const int64_t due = MonotonicNowMs() + delay_ms;
    DelayedBucket& bucket = delayed_[due];
    bucket.due = due;
    bucket.entries.push_back(DelayedEntry{delay_ms < 0 ? INT_MAX : delay_ms,
                                          count < 0 ? INT64_MAX : count, task,
                                          [this](int delay, const Task& again, int64_t remaining) {
                                            PostRepeatingTask64(delay, again, remaining);
                                          }});
  }
  Wake();
}

void BaseThread::Quit() {
  quit_ = true;
  std::lock_guard<std::recursive_mutex> lock(wake_mutex_);
  wake_.notify_all();
}

void BaseThread::InternalJoin() {
  if (!thread_ || !thread_->joinable()) return;
  if (thread_->get_id() == std::this_thread::get_id()) {
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  }
  thread_->join();
}

void BaseThread::ThreadMain() {
  task_loop_->SetDelegate(SharedFromThis<ITaskDelegate>());
  thread_id_ = CurrentOsThreadId();
  ThreadLocalInfo info;
  info.name = name_;
  info.task_loop = task_loop_;
  info.thread_id = thread_id_;
  SetThreadLocalInfo(info);
  NameOsThread(name_);
  RunLoop();
  running_ = false;
  try {
    Emit<>(SignalKey(&IThread::SIG_ThreadEnd));
    Emit<>(SignalKey(&IThread::SIG_InternalEnd));
  } catch (...) {
  }
  loop_ended_ = true;
}

void BaseThread::RunLoop() {
  bool timed_out = false;
  while (!quit_) {
    if (!RunPriorityQueue()) break;
    if (!timed_out && !RunNormalQueue()) break;
    if (!RunDueDelayedTasks()) break;
    timed_out = WaitForWork();
  }
  ClearThreadLocalInfo();
  running_ = false;
}

void BaseThread::Wake() {
  std::lock_guard<std::recursive_mutex> lock(wake_mutex_);
  wake_pending_ = true;
  wake_.notify_one();
}

void BaseThread::RunTask(const Task& task) {
  // An escaping exception would end the host process from a thread it does not own.
  try {
    if (task) task();
  } catch (const std::exception& error) {
    STEADI_LOG(LV_ERR) << "[base thread]" << name_ << " task threw: " << error.what();
  } catch (...) {
    STEADI_LOG(LV_ERR) << "[base thread]" << name_ << " task threw";
  }
}

bool BaseThread::RunPriorityQueue() {
  for (;;) {
    while (!priority_working_.empty()) {
      RunTask(priority_working_.front());
      if (quit_) return false;
      priority_working_.pop_front();
    }
    std::lock_guard<std::recursive_mutex> lock(priority_incoming_mutex_);
    if (priority_incoming_.empty()) break;
    priority_working_.swap(priority_incoming_);
  }
  return !quit_;
}

bool BaseThread::RunNormalQueue() {
  if (!RunPriorityQueue()) return false;
  for (;;) {
    while (!normal_working_.empty()) {
      RunTask(normal_working_.front());
      if (quit_) return false;
      normal_working_.pop_front();
      if (!RunPriorityQueue()) return false;
      if (!RunDueDelayedTasks()) return false;
    }
    std::lock_guard<std::recursive_mutex> lock(normal_incoming_mutex_);
    if (normal_incoming_.empty()) break;
    normal_working_.swap(normal_incoming_);
  }
  return !quit_;
}

bool BaseThread::RunDueDelayedTasks() {
  if (!RunPriorityQueue()) return false;
  // The due entries are taken out first and run without the delayed mutex: a task may take a
  // lock under which another thread posts a delayed task here, and would deadlock with it.
  // Entries re-filed while they run wait for the next pass.
  std::list<std::pair<int64_t, DelayedEntry>> due;
  {
    std::lock_guard<std::recursive_mutex> lock(delayed_mutex_);
    const int64_t now = MonotonicNowMs();
    for (auto it = delayed_.begin(); it != delayed_.end() && it->first <= now;) {
      for (DelayedEntry& entry : it->second.entries) due.emplace_back(it->first, std::move(entry));
      it = delayed_.erase(it);
    }
  }
  while (!due.empty()) {
    if (quit_) {
      // Not run: they stay queued, in order, like the rest of the loop's work.
      std::lock_guard<std::recursive_mutex> lock(delayed_mutex_);
      for (auto it = due.rbegin(); it != due.rend(); ++it) {
        DelayedBucket& bucket = delayed_[it->first];
        bucket.due = it->first;
        bucket.entries.push_front(std::move(it->second));
      }
      return false;
    }
    DelayedEntry entry = std::move(due.front().second);
    due.pop_front();
    --entry.remaining;
    if (entry.remaining > 0) entry.repost(entry.delay, entry.task, entry.remaining);
    RunTask(entry.task);
  }
  return !quit_;
}

bool BaseThread::WaitForWork() {
  // The due time is read before the wake-up mutex is taken (delayed tasks are filed under the
  // delayed mutex and announced under the wake-up one); a post in between leaves the wake-up
  // flag set.
  int64_t timeout = kIdleWaitMs;
  {
    std::lock_guard<std::recursive_mutex> delayed_lock(delayed_mutex_);
    if (!delayed_.empty()) {
      timeout = delayed_.begin()->first - MonotonicNowMs();
      if (timeout < 0) timeout = 0;
    }
  }
  std::unique_lock<std::recursive_mutex> lock(wake_mutex_);
  if (quit_) return false;
  {
    std::lock_guard<std::recursive_mutex> normal_lock(normal_incoming_mutex_);
    if (!normal_incoming_.empty()) return false;
  }
  {
    std::lock_guard<std::recursive_mutex> priority_lock(priority_incoming_mutex_);
    if (!priority_incoming_.empty()) return false;
  }
  const bool woken = wake_.wait_for(lock, std::chrono::milliseconds(timeout),
                                    [this] { return wake_pending_ || quit_; });
  wake_pending_ = false;
  return !woken;
}

}  // namespace ov_base
