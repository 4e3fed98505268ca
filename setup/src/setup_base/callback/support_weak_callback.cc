#include "setup_base/callback/support_weak_callback.h"

#include "setup_base/thread/framework_thread.h"

namespace obase {
inline namespace vokinst {

std::weak_ptr<WeakFlag> SupportWeakCallback::GetWeakFlag() {
  std::shared_ptr<WeakFlag> current = std::atomic_load(&weak_flag_);
  if (current) return current;
  auto fresh = std::make_shared<WeakFlag>();
  // Of several threads that found no flag, one installs its flag and the others take that one.
  if (std::atomic_compare_exchange_strong(&weak_flag_, &current, fresh)) return fresh;
  return current;
}

void SupportWeakCallback::PostRepeatedTask(const StdClosure& task, const TimeDelta& delay,
                                           int times) {
  StdClosure run = [this, task, delay, times] { RunRepeatedTask(task, delay, times); };
  ThreadManager::PostDelayedTask(ToWeakCallback(std::move(run)), delay);
}

void SupportWeakCallback::RunRepeatedTask(const StdClosure& task, const TimeDelta& delay,
                                          int times) {
  std::weak_ptr<WeakFlag> weak_flag = GetWeakFlag();
  task();
  // The task may have destroyed this owner or cancelled its flag: then `this` is off limits.
  if (weak_flag.expired()) return;
  if (times != -1) --times;
  if (times != 0) PostRepeatedTask(task, delay, times);
}

}  // namespace vokinst
}  // namespace obase
