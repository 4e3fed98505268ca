#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ov_base/ov_object.h"
#include "ov_base/task_loop.h"
#include "ov_base/thread_local_info.h"

namespace ov_base {

class IThread : public OVObjectIMPL {
 public:
  // Signal tags: only their addresses are used.
  static int SIG_InternalBegin();
  static int SIG_ThreadBegin();
  static int SIG_ThreadEnd();
  static int SIG_InternalEnd();

  virtual bool IsRunning() = 0;
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  virtual void Join() = 0;
  virtual void Run() = 0;
  virtual std::shared_ptr<ITaskLoop> GetTaskLoop() = 0;
  virtual bool IsCurrentThread() = 0;
  virtual void SetThreadLocalInfo(const ThreadLocalInfo& info) = 0;
  virtual void ClearThreadLocalInfo() = 0;
};

// Monotonic clock in milliseconds.
int64_t MonotonicNowMs();

// One OS thread running a task loop with a normal queue, a priority queue and delayed tasks.
// Create it with std::make_shared; a thread object runs at most once.
class BaseThread : public IThread, public ITaskDelegate {
 public:
  class ThreadTaskLoop : public ITaskLoop {
   public:
    void PostTask(const Task& task) override;
    void PostPriorityTask(const Task& task) override;
    void PostDelayedTask(int delay_ms, const Task& task) override;
    void PostRepeatingTask(int delay_ms, const Task& task, int64_t count) override;
    void SetDelegate(const std::shared_ptr<ITaskDelegate>& delegate) override;

   private:
    std::shared_ptr<BaseThread> Owner();
    std::mutex mutex_;
    std::weak_ptr<ITaskDelegate> delegate_;
  };

  explicit BaseThread(const std::string& name);
  ~BaseThread() override;

  bool IsRunning() override;
  bool Start() override;
  // From another thread: quits, joins and returns false once the loop has ended. From a task of
  // this loop: quits and returns true at once; the loop ends when the task returns.
  bool Stop() override;
  void Join() override;
  void Run() override;
  std::shared_ptr<ITaskLoop> GetTaskLoop() override;
  bool IsCurrentThread() override;
  void SetThreadLocalInfo(const ThreadLocalInfo& info) override;
  void ClearThreadLocalInfo() override;

  void PostTask(const Task& task) override;
  void PostPriorityTask(const Task& task) override;
  void PostDelayedTask(int delay_ms, const Task& task) override;
  void PostRepeatingTask(int delay_ms, const Task& task, int count) override;
  // The full-width form that repeating entries re-post themselves with.
  void PostRepeatingTask64(int delay_ms, const Task& task, int64_t count);

  const std::string& name() const { return name_; }
  int thread_id() const { return thread_id_; }

 protected:
  virtual void Quit();
  virtual void InternalJoin();
  virtual void ThreadMain();
  virtual void RunLoop();

 private:
  struct DelayedEntry {
    int delay;
    int64_t remaining;
    Task task;
    std::function<void(int, const Task&, int64_t)> repost;
  };
  struct DelayedBucket {
    int64_t due;
    std::list<DelayedEntry> entries;
  };

  void Wake();
  bool IsOwnOsThread() const;
  void RunTask(const Task& task);
  // Each returns false when quit was seen.
  bool RunPriorityQueue();
  bool RunNormalQueue();
  bool RunDueDelayedTasks();
  bool WaitForWork();

  std::recursive_mutex wake_mutex_;
  std::recursive_mutex priority_incoming_mutex_;
  std::recursive_mutex delayed_mutex_;
  std::recursive_mutex normal_incoming_mutex_;
  std::deque<Task> normal_working_;
  std::deque<Task> normal_incoming_;
  std::deque<Task> priority_working_;
  std::deque<Task> priority_incoming_;
  std::map<int64_t, DelayedBucket> delayed_;
  std::condition_variable_any wake_;
  bool wake_pending_ = false;  // guarded by wake_mutex_
  std::atomic<bool> quit_{false};
  std::atomic<bool> running_{false};
  std::unique_ptr<std::thread> thread_;
  std::atomic<bool> handle_stored_{false};
  std::atomic<bool> loop_ended_{false};
  std::string name_;
  std::atomic<int> thread_id_{0};
  std::shared_ptr<ThreadTaskLoop> task_loop_;
  // Set by a stop asked on this thread; only this thread touches it.
  std::shared_ptr<BaseThread> kept_until_thread_ends_;
};

}  // namespace ov_base
