/*
 * Keeps one process-wide map from identifier to running framework thread and posts closures
 * through it. A thread registers itself, using its thread-local record, and the map's lock guards
 * the entries against other threads that look them up. Posting by identifier finds the thread's
 * task runner under the lock and queues the closure after releasing it. The forms without an
 * identifier bypass the map and use the calling thread's own runner.
 */
#include "extension/thread/thread_manager.h"

#include <atomic>

#include "base/at_exit.h"
#include "base/location.h"
#include "base/thread_task_runner_handle.h"

namespace obase {

namespace {

constexpr char kThreadManagerFile[] = "ovbase/src/extension/thread/thread_manager.cc";

base::LazyInstance::StateWord g_instance{0};

}  // namespace

ThreadManager::ThreadManager() : map_(std::make_shared<ThreadMap>()) {}

ThreadManager::~ThreadManager() = default;

ThreadManager* ThreadManager::GetInstance() {
  uintptr_t value = g_instance.load(std::memory_order_acquire);
  // Values above kBeingCreated are the manager's address; lower ones mean that it is not ready
  // yet. The acquire load makes the finished object visible along with its address.
  if (value > base::LazyInstance::kBeingCreated) return reinterpret_cast<ThreadManager*>(value);
  // One thread is told to create the manager and publishes it with Complete(); the others wait
  // below for that address.
  if (base::LazyInstance::NeedsInstance(&g_instance)) {
    ThreadManager* manager = new ThreadManager;
    base::LazyInstance::Complete(&g_instance, manager, nullptr);
    return manager;
  }
  return reinterpret_cast<ThreadManager*>(base::WaitForLazyInstance(&g_instance));
}

bool ThreadManager::RegisterThread(int64_t identifier) {
  std::shared_ptr<ThreadMap> map = GetInstance()->map_;
  if (!map || identifier < 0) return false;
  internal::FrameworkThreadTlsData* data = internal::GetFrameworkThreadTlsData();
  if (!data) return false;
  base::AutoLock hold(map->lock);
  // insert() leaves an existing entry alone, so an identifier held by another thread is refused.
  // The same thread may register again: two registrations raise the count to 2 and need two calls
  // of UnregisterThread().
  auto inserted = map->threads.insert({identifier, data->thread});
  if (!inserted.second && inserted.first->second != data->thread) return false;
  ++data->registration_count;
  data->identifier = identifier;
  return true;
}

bool ThreadManager::UnregisterThread() {
  std::shared_ptr<ThreadMap> map = GetInstance()->map_;
  if (!map) return false;
  internal::FrameworkThreadTlsData* data = internal::GetFrameworkThreadTlsData();
  if (!data || data->registration_count <= 0) return false;
  // The entry stays in the map until the count reaches 0. The count needs no lock because it
  // belongs to the calling thread's own record.
  if (--data->registration_count > 0) return true;
  base::AutoLock hold(map->lock);
  map->threads.erase(data->identifier);
  data->identifier = -1;
  return true;
}

bool ThreadManager::PostTask(int64_t identifier, const StdClosure& closure) {
  std::shared_ptr<ThreadMap> map = GetInstance()->map_;
  if (!map) return false;
  base::scoped_refptr<base::SingleThreadTaskRunner> runner;
  {
    base::AutoLock hold(map->lock);
    auto found = map->threads.find(identifier);
    // The thread pointer is used only under the lock, as the thread may unregister at any moment.
    // The counted runner reference stays valid after the lock is released.
    if (found != map->threads.end()) runner = found->second->task_runner();
  }
  if (!runner) return false;
  // The runner's answer is returned: a loop that is already gone refuses the task.
  return runner->PostTask(base::Location("obase::ThreadManager::PostTask", kThreadManagerFile,
                                         __LINE__, base::GetProgramCounter()),
                          WrapStdClosure(closure));
}

bool ThreadManager::PostTask(const StdClosure& closure) {
  base::ThreadTaskRunnerHandle::Get()->PostTask(
      base::Location("obase::ThreadManager::PostTask", kThreadManagerFile, __LINE__,
                     base::GetProgramCounter()),
      WrapStdClosure(closure));
  return true;
}

bool ThreadManager::PostDelayedTask(const StdClosure& closure, base::TimeDelta delay) {
  base::ThreadTaskRunnerHandle::Get()->PostDelayedTask(
      base::Location("obase::ThreadManager::PostDelayedTask", kThreadManagerFile, __LINE__,
                     base::GetProgramCounter()),
      WrapStdClosure(closure), delay);
  return true;
}

}  // namespace obase
