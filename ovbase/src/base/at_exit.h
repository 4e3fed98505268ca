#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "base/callback.h"
#include "base/lock.h"

namespace base {

// Collects teardown work that process-wide objects register while they are created and runs it,
// newest first, when the manager is destroyed. Managers nest: the newest one not yet destroyed is
// the top manager, and registration goes to it.
class AtExitManager {
 public:
  using AtExitCallbackType = void (*)(void*);

  AtExitManager();
  ~AtExitManager();
  AtExitManager(const AtExitManager&) = delete;
  AtExitManager& operator=(const AtExitManager&) = delete;

  // Pushes `func(param)` onto the top manager's stack. Without a top manager the registration is
  // dropped. While a manager runs its callbacks, only the thread running them may register (a
  // callback's registration then runs next); other threads' registrations are dropped, since the
  // manager goes away right after its pass.
  static void RegisterCallback(AtExitCallbackType func, void* param);

 private:
  void RunCallbacks();

  Lock lock_;
  std::vector<Closure> stack_;
  AtExitManager* next_manager_;
  // The thread running this manager's callbacks, when a pass is under way.
  std::atomic<std::thread::id> running_thread_{};
};

// Lazily created process-wide objects. A state word reads 0 (none), 1 (being created) or the
// object's address. The first caller swaps 0 for 1 and creates the object; others wait for it.
class LazyInstance {
 public:
  using StateWord = std::atomic<uintptr_t>;
  static constexpr uintptr_t kBeingCreated = 1;

  // True when the caller won the right to create the instance.
  static bool NeedsInstance(StateWord* state);
  // Publishes `instance` and registers `destructor(instance)` with the at-exit manager when given.
  static void Complete(StateWord* state, void* instance,
                       AtExitManager::AtExitCallbackType destructor);
};

// Yields the thread while the word reads "being created"; returns the published address.
uintptr_t WaitForLazyInstance(LazyInstance::StateWord* state);

// Returns the process-wide T, created on first use and kept until the process ends.
template <typename T>
class LazyInstanceOf {
 public:
  T* Get() {
    uintptr_t value = state_.load(std::memory_order_acquire);
    if (value > LazyInstance::kBeingCreated) return reinterpret_cast<T*>(value);
    if (LazyInstance::NeedsInstance(&state_)) {
      T* instance = new T();
      LazyInstance::Complete(&state_, instance, nullptr);
      return instance;
    }
    return reinterpret_cast<T*>(WaitForLazyInstance(&state_));
  }

 private:
  LazyInstance::StateWord state_{0};
};

}  // namespace base
