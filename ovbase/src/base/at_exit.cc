#include "base/at_exit.h"

#include <sched.h>

#include <mutex>

namespace base {

namespace {

// Guards the top-manager pointer and every push, so that a registration never reaches a manager
// that another thread is destroying.
std::recursive_mutex& RegistryMutex() {
  static std::recursive_mutex* mutex = new std::recursive_mutex;
  return *mutex;
}

std::atomic<AtExitManager*> g_top_manager{nullptr};

}  // namespace

AtExitManager::AtExitManager() {
  std::lock_guard<std::recursive_mutex> hold(RegistryMutex());
  next_manager_ = g_top_manager.load();
  g_top_manager.store(this);
}

AtExitManager::~AtExitManager() {
  if (g_top_manager.load() != nullptr) RunCallbacks();
  std::lock_guard<std::recursive_mutex> hold(RegistryMutex());
  if (g_top_manager.load() == this) g_top_manager.store(next_manager_);
}

void AtExitManager::RegisterCallback(AtExitCallbackType func, void* param) {
  Closure task = BindClosure(func, param);
  std::lock_guard<std::recursive_mutex> hold(RegistryMutex());
  AtExitManager* top = g_top_manager.load();
  if (top == nullptr) return;  // Lost without a report: nothing tears the object down.
  std::thread::id runner = top->running_thread_.load();
  if (runner != std::thread::id() && runner != std::this_thread::get_id()) return;
  AutoLock lock(top->lock_);
  top->stack_.push_back(std::move(task));
}

void AtExitManager::RunCallbacks() {
  running_thread_.store(std::this_thread::get_id());
  while (true) {
    Closure task;
    {
      std::lock_guard<std::recursive_mutex> hold(RegistryMutex());
      AutoLock lock(lock_);
      if (stack_.empty()) break;
      task = std::move(stack_.back());
      stack_.pop_back();
    }
    // Run without the registry lock, so a callback may wait for another thread.
    task.Run();
  }
  // running_thread_ stays set: the manager is going away, so other threads keep being refused.
}

bool LazyInstance::NeedsInstance(StateWord* state) {
  uintptr_t expected = 0;
  return state->compare_exchange_strong(expected, kBeingCreated, std::memory_order_acq_rel);
}

void LazyInstance::Complete(StateWord* state, void* instance,
                            AtExitManager::AtExitCallbackType destructor) {
  state->store(reinterpret_cast<uintptr_t>(instance), std::memory_order_release);
  if (destructor) AtExitManager::RegisterCallback(destructor, instance);
}

uintptr_t WaitForLazyInstance(LazyInstance::StateWord* state) {
  uintptr_t value;
  while ((value = state->load(std::memory_order_acquire)) == LazyInstance::kBeingCreated) {
    sched_yield();
  }
  return value;
}

}  // namespace base
