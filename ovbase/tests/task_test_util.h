#pragma once

#include <functional>
#include <string>
#include <utility>

#include "base/callback.h"

namespace base {
namespace testing_util {

// A task that appends `text` to `log` when it runs, so the log shows which tasks ran and in what
// order.
inline Closure Append(std::string* log, const char* text) {
  return MakeClosure([log, text] { *log += text; });
}

// Runs `action` when destroyed: bound into a closure, it shows the closure was deleted (with or
// without running).
struct OnDestroy {
  explicit OnDestroy(std::function<void()> action) : action(std::move(action)) {}
  OnDestroy(OnDestroy&& other) noexcept : action(std::move(other.action)) {
    other.action = nullptr;
  }
  ~OnDestroy() {
    if (action) action();
  }
  std::function<void()> action;
};

}  // namespace testing_util
}  // namespace base
