/*
 * Runs a message loop on a new thread or on the caller's, and lets other threads post to it by
 * number. Start waits for an event that Run signals after Init; Stop posts a quit task that sets
 * flags on the loop's run record and on the thread's record, then joins. The thread-local record
 * links a running thread to its FrameworkThread object, and registration relies on it to know who
 * is calling. The loop pointer is shared between threads, so it is read and replaced under
 * loop_lock_.
 */
#include "setup_base/thread/framework_thread.h"

#include "setup_base/memory/lazy_instance.h"

namespace obase {
inline namespace vokinst {
namespace {

// Null until Run starts on this thread, and null again once the outermost Run has ended.
thread_local ThreadRecord* t_thread_record = nullptr;

LazyInstance<ThreadManager> g_thread_manager;

std::shared_ptr<MessageLoop> MakeLoop(MessageLoop::Type type,
                                      const std::shared_ptr<MessageLoopFactory>& factory) {
  switch (type) {
    case MessageLoop::Type::kCustom:
      if (factory) {
        // A factory that returns null ends up with the same default loop as no factory at all.
        if (auto loop = factory->CreateMessageLoop()) return loop;
      }
      return std::make_shared<MessageLoop>();  // No factory: a default loop, not a crash.
    case MessageLoop::Type::kIO:
      return std::make_shared<IOMessageLoop>();
    case MessageLoop::Type::kUI:
      return std::make_shared<UIMessageLoop>();
    default:
      return std::make_shared<MessageLoop>();
  }
}

}  // namespace

FrameworkThread::FrameworkThread(const char* name)
    : start_event_(false, false), name_(name ? name : "") {}

FrameworkThread::~FrameworkThread() {
  // Has to come before the members go, because a running loop still uses them. A subclass part is
  // already destroyed here, so a subclass that overrides Cleanup must call Stop in its own
  // destructor.
  Stop();
  factory_.reset();
}

bool FrameworkThread::Start(MessageLoop::Type type, MessageDispatcher* dispatcher) {
  // An existing loop means a run is in progress, so the call is refused before the type and
  // dispatcher in use are overwritten.
  if (message_loop_proxy()) return false;
  // Both fields are set before Create because Run reads them on the new thread.
  loop_type_ = type;
  dispatcher_ = dispatcher;
  if (!Create()) return false;
  start_event_.Wait();
  started_.store(true);
  return true;
}

void FrameworkThread::RunOnCurrentThread(MessageLoop::Type type, MessageDispatcher* dispatcher) {
  loop_type_ = type;
  dispatcher_ = dispatcher;
  started_.store(true);
  Run();
}

void FrameworkThread::set_message_loop_factory(std::shared_ptr<MessageLoopFactory> factory) {
  factory_ = std::move(factory);
}

MessageLoop* FrameworkThread::message_loop() const {
  std::lock_guard<std::mutex> lock(loop_lock_);
  return message_loop_.get();
}

std::shared_ptr<MessageLoopProxy> FrameworkThread::message_loop_proxy() const {
  std::lock_guard<std::mutex> lock(loop_lock_);
  return message_loop_ ? message_loop_->message_loop_proxy() : nullptr;
}

void FrameworkThread::Run() {
  // A Run nested on a thread that already has a record reuses it: CurrentThread keeps naming the
  // outer object, and only the outermost Run deletes the record.
  bool own_record = t_thread_record == nullptr;
  if (own_record) {
    t_thread_record = new ThreadRecord();
    t_thread_record->thread = this;
  }
  t_thread_record->quit_requested = false;
  set_thread_id(GetCurrentThreadId());

  // This local reference outlives the member's, so resetting message_loop_ under the lock below
  // does not destroy the loop there.
  std::shared_ptr<MessageLoop> loop = MakeLoop(loop_type_, factory_);
  {
    std::lock_guard<std::mutex> lock(loop_lock_);
    message_loop_ = loop;
  }
  Init();
  start_event_.Signal();

  loop->RunWithDispatcher(dispatcher_);

  Cleanup();
  {
    std::lock_guard<std::mutex> lock(loop_lock_);
    // From here on message_loop_proxy() returns null, and ThreadManager::PostTask refuses tasks
    // for this thread.
    message_loop_.reset();
  }
  // The factory serves one run. A later kCustom run needs a new one set first, or it gets the
  // default loop.
  if (loop_type_ == MessageLoop::Type::kCustom) factory_.reset();
  loop.reset();  // Outside the lock: dropping its tasks may call back into this thread object.

  set_thread_id(0);
  if (own_record) {
    delete t_thread_record;
    t_thread_record = nullptr;
  }
}

void FrameworkThread::Stop() {
  if (!started_.load()) return;
  // While a stop is under way, a second call posts no further quit task. With the loop already
  // gone there is nothing to post to, and only the join is left.
  if (!stopping_.load()) {
    if (auto proxy = message_loop_proxy()) {
      stopping_.store(true);
      proxy->PostNonNestableTask(&FrameworkThread::QuitCurrentLoop);
    }
  }
  if (thread_handle()) Close();
  started_.store(false);
  stopping_.store(false);
}

// Finds the loop and the record through the current thread, so it must run as a task on the thread
// being stopped.
void FrameworkThread::QuitCurrentLoop() {
  MessageLoop* loop = MessageLoop::current();
  if (loop && loop->run_record()) loop->run_record()->quit_received = true;
  if (t_thread_record) t_thread_record->quit_requested = true;
}

ThreadManager* ThreadManager::GetInstance() { return g_thread_manager.Pointer(); }

FrameworkThread* ThreadManager::CurrentThread() {
  return t_thread_record ? t_thread_record->thread : nullptr;
}

ThreadRecord* ThreadManager::CurrentThreadRecord() { return t_thread_record; }

bool ThreadManager::RegisterThread(int identifier) {
  ThreadManager* manager = GetInstance();
  ThreadRecord* record = t_thread_record;
  // Outside FrameworkThread::Run there is no record, hence no thread to register.
  if (identifier < 0 || !record || !record->thread) return false;
  {
    std::lock_guard<std::mutex> lock(manager->lock_);
    auto inserted = manager->threads_.emplace(identifier, record->thread);
    // emplace leaves an existing entry alone. An identifier held by another thread is refused,
    // while the same thread may repeat it and only raises its count.
    if (!inserted.second && inserted.first->second != record->thread) return false;
  }
  record->registration_count++;
  record->identifier = identifier;
  return true;
}

bool ThreadManager::UnregisterThread() {
  ThreadRecord* record = t_thread_record;
  if (!record || record->registration_count < 1) return false;
  // Two calls of RegisterThread(1) need two of these: the count goes 2, 1, 0, and only at 0 is the
  // identifier free for another thread.
  if (--record->registration_count == 0) {
    ThreadManager* manager = GetInstance();
    std::lock_guard<std::mutex> lock(manager->lock_);
    manager->threads_.erase(record->identifier);
    record->identifier = -1;
  }
  return true;
}

bool ThreadManager::PostTask(int identifier, const StdClosure& task) {
  ThreadManager* manager = GetInstance();
  std::shared_ptr<MessageLoopProxy> proxy;
  {
    // Looking up the proxy takes the thread's loop_lock_ inside this lock, so code holding
    // loop_lock_ must not call in here. The post itself waits until this lock is released.
    std::lock_guard<std::mutex> lock(manager->lock_);
    auto it = manager->threads_.find(identifier);
    if (it != manager->threads_.end()) proxy = it->second->message_loop_proxy();
  }
  if (!proxy) return false;
  // The proxy's answer, not a constant: a loop that is gone refuses the task.
  return proxy->PostTask(task);
}

bool ThreadManager::PostTask(const StdClosure& task) {
  MessageLoop* loop = MessageLoop::current();
  if (!loop) return false;
  loop->PostTask(task);
  return true;
}

bool ThreadManager::PostDelayedTask(const StdClosure& task, TimeDelta delay) {
  MessageLoop* loop = MessageLoop::current();
  if (!loop) return false;
  loop->PostDelayedTask(task, delay);
  return true;
}

}  // namespace vokinst
}  // namespace obase
