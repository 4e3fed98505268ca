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
      bool register_forget = false;
      {
        std::lock_guard<std::recursive_mutex> lock(state.mutex);
        if (!state.created.load(std::memory_order_relaxed)) {
          T* created = new T();
          delete state.instance;
          state.instance = created;
          state.created.store(true, std::memory_order_release);
          register_forget = kForgetAtExit != 0;
        }
      }
      // Registered outside the lock: the exit pass takes the manager's lock, then this one.
      if (register_forget) {
        IAtExitManager<Tag>::GetInstance()->RegisterCallback([] {
          State& current = GetState();
          std::lock_guard<std::recursive_mutex> lock(current.mutex);
          current.instance = nullptr;
          current.created.store(false, std::memory_order_release);
        });
      }
    }
    return &state.instance;
  }

  // The instance if one exists, without creating one.
  static T* CurrentInstance() {
    State& state = GetState();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    return state.instance;
  }

 private:
  struct State {
    std::recursive_mutex mutex;
    std::atomic<bool> created{false};
    T* instance = nullptr;
    // A still-set instance goes with the process (or the library). Static objects built before
    // this one are destroyed after it and may still log through it: they find a null instance
    // (and no fresh one is made), never a freed one.
    ~State() {
      T* gone = instance;
      instance = nullptr;
      created.store(true, std::memory_order_release);
      delete gone;
    }
  };

  static State& GetState() {
    static State state;
    return state;
  }
};

}  // namespace ov_base
