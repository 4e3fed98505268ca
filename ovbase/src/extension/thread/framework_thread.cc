/*
 * Runs service threads whose hooks tie them to ThreadManager. Init() creates a thread-local record
 * and then runs the init hook, which registers the thread; CleanUp() runs the cleanup hook and
 * then frees the record. The rest adapts std::function objects to the loop's closures and posts
 * them.
 */
#include "extension/thread/framework_thread.h"

#include "extension/thread/thread_manager.h"

namespace obase {

namespace internal {

namespace {
thread_local FrameworkThreadTlsData* t_framework_data = nullptr;
}  // namespace

FrameworkThreadTlsData* GetFrameworkThreadTlsData() { return t_framework_data; }

}  // namespace internal

FrameworkThread::FrameworkThread(const std::string& name) : base::Thread(name) {}

FrameworkThread::~FrameworkThread() {
  // Stop here, while this object's hooks still exist: the cleanup hook runs on the thread.
  Stop();
}

void FrameworkThread::SetInitHook(StdClosure hook) { init_hook_ = std::move(hook); }

void FrameworkThread::SetCleanupHook(StdClosure hook) { cleanup_hook_ = std::move(hook); }

void FrameworkThread::Init() {
  // The record must exist before the hook runs, because ThreadManager::RegisterThread() reads it
  // and fails without one.
  if (!internal::t_framework_data) {
    internal::t_framework_data = new internal::FrameworkThreadTlsData;
    internal::t_framework_data->thread = this;
  }
  if (init_hook_) init_hook_();
}

void FrameworkThread::CleanUp() {
  // The hook comes before the delete: ThreadManager::UnregisterThread() still needs the record's
  // count and identifier.
  if (cleanup_hook_) cleanup_hook_();
  delete internal::t_framework_data;
  internal::t_framework_data = nullptr;
}

std::unique_ptr<FrameworkThread> CreateFrameworkThread(int64_t identifier,
                                                       const std::string& name) {
  auto thread = std::make_unique<FrameworkThread>(name);
  // The identifier is captured by value, since the hook runs later on the new thread.
  thread->SetInitHook([identifier] { ThreadManager::RegisterThread(identifier); });
  thread->SetCleanupHook([] { ThreadManager::UnregisterThread(); });
  return thread;
}

base::Closure WrapStdClosure(const StdClosure& closure) {
  return base::MakeClosure([closure] {
    // Calling an empty std::function would throw, so an empty closure becomes a task that does
    // nothing.
    if (closure) closure();
  });
}

bool PostTaskToRunner(const base::scoped_refptr<base::SingleThreadTaskRunner>& task_runner,
                      const base::Location& from_here, const StdClosure& closure) {
  task_runner->PostTask(from_here, WrapStdClosure(closure));
  return true;
}

bool PostDelayedTaskToRunner(const base::scoped_refptr<base::SingleThreadTaskRunner>& task_runner,
                             const base::Location& from_here, const StdClosure& closure,
                             base::TimeDelta delay) {
  task_runner->PostDelayedTask(from_here, WrapStdClosure(closure), delay);
  return true;
}

}  // namespace obase
