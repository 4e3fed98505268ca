#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "ov_base/at_exit_manager.h"

namespace ov_base {

// Tag of process-global singletons.
class OVGlobalContext {};

// Process-wide instance created once. With kForgetAtExit the component's at-exit manager forgets
// it (without destroying it), so the next GetInstance creates a fresh one.
template <typename T, typename Tag, int kForgetAtExit>
class Singleton {
 public:
  // The address of the instance pointer; callers test the pointer before use.
  static T** GetInstance() {
    State& state = GetState();
    if (!state.created.load(std::memory_order_acquire)) {
      // Holds the at-exit manager until the creation is published, so a manager that nobody
      // else holds runs the forget callback only afterwards.
      std::shared_ptr<IAtExitManager<Tag>> manager;
      std::lock_guard<std::recursive_mutex> lock(state.mutex);
      if (!state.created.load(std::memory_order_relaxed)) {
        manager = Create(state);
        state.created.store(true, std::memory_order_release);
      }
    }
    return &state.instance;
  }

 private:
  struct State {
    std::recursive_mutex mutex;
    std::atomic<bool> created{false};
    T* instance = nullptr;
    // A still-set instance goes with the process (or the library).
    ~State() { delete instance; }
  };

  static State& GetState() {
    static State state;
    return state;
  }

  static std::shared_ptr<IAtExitManager<Tag>> Create(State& state) {
    T* created = new T();
    delete state.instance;
    state.instance = created;
    if (!kForgetAtExit) return nullptr;
    auto manager = IAtExitManager<Tag>::GetInstance();
    manager->RegisterCallback([] {
      State& current = GetState();
      std::lock_guard<std::recursive_mutex> lock(current.mutex);
      current.instance = nullptr;
      current.created.store(false, std::memory_order_release);
    });
    return manager;
  }
};

}  // namespace ov_base
