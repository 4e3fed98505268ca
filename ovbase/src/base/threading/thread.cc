#include "base/threading/thread.h"

#include <atomic>

#include "base/location.h"
#include "base/logging.h"
#include "base/threading/exit_stop.h"
#include "base/threading/wait_rule.h"

namespace base {

Thread::Thread(const std::string& name) : name_(name), start_event_(false, false) {}

Thread::~Thread() { Stop(); }

bool Thread::Start() { return StartWithOptions(Options()); }

bool Thread::StartWithOptions(const Options& options) {
  MessageLoop::Type type =
      options.message_pump_factory ? MessageLoop::TYPE_CUSTOM : options.message_loop_type;
  timer_slack_ = options.timer_slack;
  std::unique_ptr<MessageLoop> loop =
      MessageLoop::CreateUnbound(type, options.message_pump_factory);
  message_loop_ = loop.get();
  task_runner_ = loop->task_runner();
  start_event_.Reset();
  {
    AutoLock lock(thread_lock_);
    if (!PlatformThread::CreateWithPriority(options.stack_size, this, &thread_, options.priority)) {
      message_loop_ = nullptr;
      task_runner_ = nullptr;
      return false;  // the loop is deleted on return
    }
  }
  loop.release();  // owned by the new thread while it runs
  return true;
}

bool Thread::WaitUntilThreadStarted() {
  if (!task_runner_) return false;
  start_event_.Wait();
  return true;
}

scoped_refptr<SingleThreadTaskRunner> Thread::task_runner() const { return task_runner_; }

bool Thread::IsRunning() const {
  if (message_loop_ && !stopping_) return true;
  AutoLock lock(running_lock_);
  return running_;
}

void Thread::Stop() {
  // Before the lock: the owner may hold it while joining this very thread.
  CHECK(WaitRule::MayWaitFor(thread_id_.load())) << "Stop on own thread";
  AutoLock lock(thread_lock_);
  if (thread_.is_null()) return;
  if (!stopping_ && task_runner_) {
    stopping_ = true;
    task_runner_->PostTask(Location("base::Thread::StopSoon", "ovbase/src/base/threading/thread.cc",
                                    __LINE__, GetProgramCounter()),
                           MessageLoop::QuitWhenIdleClosure());
  }
  WaitRule::Pause([this] { PlatformThread::Join(thread_); });
  thread_ = PlatformThreadHandle();
  message_loop_ = nullptr;
  task_runner_ = nullptr;
  stopping_ = false;
}

void Thread::Run(MessageLoop* message_loop) { message_loop->Run(); }

void Thread::ThreadMain() {
  const WaitRule::ScopedBusy joined;  // its owner's teardown joins it: no waiting work runs here
  thread_id_ = PlatformThread::CurrentId();
  PlatformThread::SetName(name_);
  std::unique_ptr<MessageLoop> loop(message_loop_.load());
  loop->BindToCurrentThread();
  loop->SetTimerSlack(timer_slack_);
  // No COM apartment exists here; nothing to initialise.
  Init();
  {
    AutoLock lock(running_lock_);
    running_ = true;
  }
  start_event_.Signal();
  Run(loop.get());
  // What is left ends the thread's own work: it stops here at the exit.
  const ExitStop::ScopedWork cleanup(true);
  {
    AutoLock lock(running_lock_);
    running_ = false;
  }
  CleanUp();
  // Deleting the loop deletes the tasks left, unrun.
  message_loop_ = nullptr;
  loop.reset();
  thread_id_ = 0;
}

}  // namespace base
