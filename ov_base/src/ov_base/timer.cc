/*
 * Each run is tied to a weak flag, so resetting the flag cancels a posted closure without having
 * to find it in the loop's queue.
 */
#include "ov_base/timer.h"

#include "ov_base/thread_local_info.h"

namespace ov_base {

Timer::Timer(const std::shared_ptr<ITaskLoop>& loop) : loop_(loop) {}

void Timer::Start(int delay_ms, const std::function<void()>& task, int count) {
  if (flag_.HasWeakFlag()) flag_.ResetWeakFlag();
  std::shared_ptr<ITaskLoop> loop = loop_.lock();
  // The fallback also applies when the loop given at construction has since been destroyed.
  if (!loop) {
    ThreadLocalInfo* info = GetThreadLocalInfo();
    if (info) loop = info->task_loop;
  }
  if (!loop) return;
  auto closure = flag_.ToWeakClosure(task);
  if (count == 0) {
    loop->PostDelayedTask(delay_ms, closure);
  } else {
    loop->PostRepeatingTask(delay_ms, closure, count);
  }
}

void Timer::Stop() {
  if (flag_.HasWeakFlag()) flag_.ResetWeakFlag();
}

bool Timer::IsRunning() { return flag_.HasWeakFlag(); }

}  // namespace ov_base
