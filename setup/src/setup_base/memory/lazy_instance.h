// A process-wide instance made on first use. The first caller creates it and registers its
// destruction with the AtExitManager; callers racing with the creation yield until it is
// published. After the at-exit run the next use creates a fresh one.
#pragma once

#include <atomic>
#include <cstdint>

#include "setup_base/util/at_exit.h"
#include "winshim/windows.h"

namespace obase {
inline namespace vokinst {

template <typename T>
class LazyInstance {
 public:
  constexpr LazyInstance() = default;
  LazyInstance(const LazyInstance&) = delete;
  LazyInstance& operator=(const LazyInstance&) = delete;

  T* Pointer() {
    for (;;) {
      std::intptr_t value = state_.load(std::memory_order_acquire);
      if (value > kCreating) return reinterpret_cast<T*>(value);
      std::intptr_t expected = kEmpty;
      if (value == kEmpty &&
          state_.compare_exchange_strong(expected, kCreating, std::memory_order_acq_rel)) {
        T* instance = new T();
        AtExitManager::RegisterCallback(&LazyInstance::OnExit, this);
        state_.store(reinterpret_cast<std::intptr_t>(instance), std::memory_order_release);
        return instance;
      }
      Sleep(0);
    }
  }

 private:
  static constexpr std::intptr_t kEmpty = 0;
  static constexpr std::intptr_t kCreating = 1;

  static void OnExit(void* self) {
    auto* lazy = static_cast<LazyInstance*>(self);
    std::intptr_t value = lazy->state_.exchange(kEmpty, std::memory_order_acq_rel);
    if (value > kCreating) delete reinterpret_cast<T*>(value);
  }

  std::atomic<std::intptr_t> state_{kEmpty};
};

}  // namespace vokinst
}  // namespace obase
