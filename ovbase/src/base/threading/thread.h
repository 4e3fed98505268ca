#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "base/lock.h"
#include "base/memory/ref_counted.h"
#include "base/message_loop/message_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/task_runner.h"
#include "base/threading/platform_thread.h"

namespace base {

// A thread that owns one message loop: Start creates the loop and the thread that binds and
// runs it; Stop posts a quit-when-idle task and joins.
class Thread : PlatformThread::Delegate {
 public:
  struct Options {
    MessageLoop::Type message_loop_type = MessageLoop::TYPE_DEFAULT;
    int timer_slack = 0;
    MessageLoop::MessagePumpFactory message_pump_factory;
    size_t stack_size = 0;
    ThreadPriority priority = ThreadPriority::NORMAL;
  };

  explicit Thread(const std::string& name);
  // Stops the thread when it is running.
  ~Thread() override;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool Start();
  bool StartWithOptions(const Options& options);
  // Runs every task queued before it (and what those post), then joins. Harmless twice; from the
  // thread itself it is a fatal check (it would wait for itself). Once the exit's stop began
  // (base/threading/exit_stop.h) the thread parks instead of ending, and the join never returns.
  void Stop();
  // Waits for the thread to be about to run its loop; false when there is no loop.
  bool WaitUntilThreadStarted();

  // The loop's task runner, or null without a loop.
  scoped_refptr<SingleThreadTaskRunner> task_runner() const;
  // The loop while the thread owns one; null otherwise.
  MessageLoop* message_loop() const { return message_loop_.load(); }
  const std::string& thread_name() const { return name_; }
  bool IsRunning() const;
  PlatformThreadId GetThreadId() const { return thread_id_; }

 protected:
  virtual void Init() {}
  virtual void Run(MessageLoop* message_loop);
  virtual void CleanUp() {}

 private:
  void ThreadMain() override;

  bool stopping_ = false;
  bool running_ = false;
  mutable Lock running_lock_;
  PlatformThreadHandle thread_;
  Lock thread_lock_;
  std::atomic<MessageLoop*> message_loop_{nullptr};
  // The loop's runner, kept from Start to Stop: posts outlive the loop safely (they fail).
  scoped_refptr<SingleThreadTaskRunner> task_runner_;
  std::atomic<PlatformThreadId> thread_id_{0};
  int timer_slack_ = 0;
  std::string name_;
  WaitableEvent start_event_;
};

}  // namespace base
