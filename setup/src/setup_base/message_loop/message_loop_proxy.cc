/*
 * Forwards posts to the loop under lock_, which also guards the pointer that DetachLoop clears, so
 * a post either reaches an attached loop or returns false.
 */
#include "setup_base/message_loop/message_loop_proxy.h"

#include "setup_base/message_loop/message_loop.h"

namespace obase {
inline namespace vokinst {

std::shared_ptr<MessageLoopProxy> MessageLoopProxy::Create(MessageLoop* loop) {
  return std::shared_ptr<MessageLoopProxy>(
      new MessageLoopProxy(loop), [](MessageLoopProxy* proxy) { proxy->DeleteOnLoopThread(); });
}

bool MessageLoopProxy::PostTask(const StdClosure& task) {
  return PostTaskHelper(task, TimeDelta(), true);
}

bool MessageLoopProxy::PostDelayedTask(const StdClosure& task, TimeDelta delay) {
  return PostTaskHelper(task, delay, true);
}

bool MessageLoopProxy::PostNonNestableTask(const StdClosure& task) {
  return PostTaskHelper(task, TimeDelta(), false);
}

bool MessageLoopProxy::PostNonNestableDelayedTask(const StdClosure& task, TimeDelta delay) {
  return PostTaskHelper(task, delay, false);
}

bool MessageLoopProxy::PostTaskHelper(const StdClosure& task, TimeDelta delay, bool nestable) {
  // Held across the whole post, so the loop cannot detach between the check and the call. The
  // loop's incoming_lock_ is taken inside this one; taking them in the opposite order could
  // deadlock.
  std::lock_guard<std::mutex> lock(lock_);
  if (!target_loop_) return false;
  // A negative delay is not equal to zero, so it makes a delayed task that is already due.
  bool immediate = delay == TimeDelta();
  if (nestable) {
    if (immediate)
      target_loop_->PostTask(task);
    else
      target_loop_->PostDelayedTask(task, delay);
  } else {
    if (immediate)
      target_loop_->PostNonNestableTask(task);
    else
      target_loop_->PostNonNestableDelayedTask(task, delay);
  }
  return true;
}

bool MessageLoopProxy::IsOnLoopThread() const {
  std::lock_guard<std::mutex> lock(lock_);
  return target_loop_ != nullptr && target_loop_ == MessageLoop::current();
}

void MessageLoopProxy::DetachLoop() {
  std::lock_guard<std::mutex> lock(lock_);
  target_loop_ = nullptr;
}

void MessageLoopProxy::DeleteOnLoopThread() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (target_loop_ && target_loop_ != MessageLoop::current()) {
      // Owned by the task: deleted on the loop's thread when it runs or is dropped.
      std::shared_ptr<MessageLoopProxy> owner(this);
      target_loop_->PostNonNestableTask([owner] {});
      return;
    }
  }
  // The loop keeps its own reference until after DetachLoop, so a last release after that finds no
  // target and deletes on the releasing thread. The block above has ended because lock_ must be
  // free before it is destroyed.
  delete this;
}

}  // namespace vokinst
}  // namespace obase
