/*
 * Keeps one process-wide at-exit manager through a weak reference, so its callers own it and the
 * reference alone does not prolong its life.
 */
#include "extension/at_exit_manager.h"

#include <mutex>

namespace obase {

namespace {

// Allocated and never freed, so it stays usable while static objects are being destroyed at exit.
std::mutex& SharedManagerMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::weak_ptr<base::AtExitManager>& SharedManagerReference() {
  static std::weak_ptr<base::AtExitManager>* reference = new std::weak_ptr<base::AtExitManager>;
  return *reference;
}

}  // namespace

std::shared_ptr<base::AtExitManager> GetSharedAtExitManager() {
  std::lock_guard<std::mutex> hold(SharedManagerMutex());
  std::shared_ptr<base::AtExitManager> manager = SharedManagerReference().lock();
  if (manager) return manager;
  manager = std::make_shared<base::AtExitManager>();
  SharedManagerReference() = manager;
  return manager;
}

bool RegisterWithSharedAtExitManager(base::AtExitManager::AtExitCallbackType func, void* param) {
  std::shared_ptr<base::AtExitManager> manager;
  {
    // The mutex is released before registering, and before `manager`, perhaps the last holder by
    // then, lets go and runs callbacks that may need the mutex themselves.
    std::lock_guard<std::mutex> hold(SharedManagerMutex());
    manager = SharedManagerReference().lock();
  }
  if (!manager) return false;
  base::AtExitManager::RegisterCallback(func, param);
  return true;
}

}  // namespace obase
