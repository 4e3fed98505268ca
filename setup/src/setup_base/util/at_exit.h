// Process-wide clean-up: closures registered here run, last-registered first, when the
// innermost AtExitManager (a local of the program's entry point) is destroyed.
#pragma once

#include <deque>
#include <mutex>

#include "setup_base/callback/callback.h"

namespace obase {
inline namespace vokinst {

class AtExitManager {
 public:
  using AtExitCallbackType = void (*)(void*);

  AtExitManager();
  // Runs and removes every registered closure, then the previous manager is innermost again.
  ~AtExitManager();
  AtExitManager(const AtExitManager&) = delete;
  AtExitManager& operator=(const AtExitManager&) = delete;

  // Any thread. Without a manager the closure is dropped with a complaint.
  static void RegisterCallback(AtExitCallbackType func, void* param);

 private:
  // Re-entrant: a closure run by the destructor may register another one, which runs next.
  std::recursive_mutex lock_;
  std::deque<StdClosure> stack_;
  AtExitManager* next_manager_;
};

}  // namespace vokinst
}  // namespace obase
