/*
 * Keeps the live managers linked through next_manager_, newest on top, and queues closures on the
 * top one. Managers must be destroyed in reverse order of creation, since the destructor puts its
 * own predecessor back on top.
 */
#include "setup_base/util/at_exit.h"

#include <atomic>

#include "setup_base/log/log.h"

namespace obase {
inline namespace vokinst {
namespace {

std::atomic<AtExitManager*> g_top_manager{nullptr};

}  // namespace

AtExitManager::AtExitManager() : next_manager_(g_top_manager.load()) { g_top_manager.store(this); }

AtExitManager::~AtExitManager() {
  if (!g_top_manager.load()) {
    Log_Impl::GetInstance()->WriteV(LV_ASS, __FILE__, __LINE__, "%s",
                                    "Tried to ~AtExitManager without an AtExitManager");
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    while (!stack_.empty()) {
      // Taken off the stack before the call, so a closure that registers another does not find
      // itself still queued.
      StdClosure task = std::move(stack_.back());
      stack_.pop_back();
      task();
    }
  }
  // Left until after the run, so that closures registered meanwhile still land on this manager.
  g_top_manager.store(next_manager_);
}

void AtExitManager::RegisterCallback(AtExitCallbackType func, void* param) {
  AtExitManager* manager = g_top_manager.load();
  if (!manager) {
    Log_Impl::GetInstance()->WriteV(LV_ASS, __FILE__, __LINE__, "%s",
                                    "Tried to RegisterCallback without an AtExitManager");
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(manager->lock_);
  // Only the pointer is kept: whatever `param` points to must live until the closure runs.
  manager->stack_.push_back([func, param] { func(param); });
}

}  // namespace vokinst
}  // namespace obase
