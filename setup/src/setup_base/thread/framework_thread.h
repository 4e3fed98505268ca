// Framework threads own one MessageLoop each and run it until told to stop; ThreadManager maps
// small integer identifiers to them so that any thread can post to "thread 1" or "thread 2".
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "setup_base/callback/callback.h"
#include "setup_base/message_loop/message_loop.h"
#include "setup_base/message_loop/message_loop_proxy.h"
#include "setup_base/synchronization/waitable_event.h"
#include "setup_base/thread/thread.h"
#include "setup_base/time/time.h"

namespace obase {
inline namespace vokinst {

class FrameworkThread;

// Makes the loop of a thread started with Type::kCustom.
class MessageLoopFactory {
 public:
  virtual ~MessageLoopFactory() = default;
  virtual std::shared_ptr<MessageLoop> CreateMessageLoop() = 0;
};

// One per thread inside FrameworkThread::Run; only its own thread touches it.
struct ThreadRecord {
  FrameworkThread* thread = nullptr;
  bool quit_requested = false;
  int registration_count = 0;
  int identifier = -1;
};

class FrameworkThread : public Thread {
 public:
  explicit FrameworkThread(const char* name);
  // Stops the thread (and joins it when it has its own).
  ~FrameworkThread() override;

  // Starts a thread of its own running a loop of `type`; returns once Init has run there.
  bool Start(MessageLoop::Type type = MessageLoop::Type::kDefault,
             MessageDispatcher* dispatcher = nullptr);
  // Runs the loop on the calling thread; returns when the loop has ended.
  void RunOnCurrentThread(MessageLoop::Type type = MessageLoop::Type::kDefault,
                          MessageDispatcher* dispatcher = nullptr);
  // Posts the quit task (tasks queued before it still run; delayed tasks not yet due are dropped)
  // and joins the thread when it has its own. Nothing happens when not started.
  void Stop();

  void set_message_loop_factory(std::shared_ptr<MessageLoopFactory> factory);

  bool IsRunning() const { return started_.load(); }
  const std::string& thread_name() const { return name_; }
  MessageLoop::Type loop_type() const { return loop_type_; }
  // The loop while it exists (use on the thread itself).
  MessageLoop* message_loop() const;
  // The loop's proxy while the loop exists, else null; any thread.
  std::shared_ptr<MessageLoopProxy> message_loop_proxy() const;

 protected:
  void Run() override;
  // On the thread, after its loop exists and before the starter is released.
  virtual void Init() {}
  // On the thread, after the loop has returned and before it is destroyed.
  virtual void Cleanup() {}

 private:
  // The quit task: ends the current run of the calling thread's loop once it goes idle.
  static void QuitCurrentLoop();

  std::atomic<bool> started_{false};
  std::atomic<bool> stopping_{false};
  MessageLoop::Type loop_type_ = MessageLoop::Type::kDefault;
  MessageDispatcher* dispatcher_ = nullptr;
  std::shared_ptr<MessageLoopFactory> factory_;
  mutable std::mutex loop_lock_;
  std::shared_ptr<MessageLoop> message_loop_;
  WaitableEvent start_event_;
  std::string name_;
};

// The process-wide registry of framework threads by identifier (1 the UI thread, 2 the worker).
class ThreadManager {
 public:
  // Binds the calling framework thread to `identifier`; counted, so it may be repeated.
  static bool RegisterThread(int identifier);
  // Drops one registration of the calling thread.
  static bool UnregisterThread();
  // Queues a nestable task on the loop of the thread registered as `identifier`; false when
  // there is none or its loop is gone.
  static bool PostTask(int identifier, const StdClosure& task);
  // Queues a nestable task on the calling thread's loop; false when it runs no loop.
  static bool PostTask(const StdClosure& task);
  static bool PostDelayedTask(const StdClosure& task, TimeDelta delay);

  // The framework thread the caller runs in, or null.
  static FrameworkThread* CurrentThread();
  // The calling thread's record, or null outside FrameworkThread::Run.
  static ThreadRecord* CurrentThreadRecord();

  static ThreadManager* GetInstance();

 private:
  friend class FrameworkThread;

  std::mutex lock_;
  std::map<int, FrameworkThread*> threads_;
};

}  // namespace vokinst
}  // namespace obase
