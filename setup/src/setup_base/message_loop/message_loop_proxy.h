// The handle by which other threads post to a loop without owning it. It outlives the loop and
// refuses posts once the loop is gone. Shared by std::shared_ptr; the last release goes through
// DeleteOnLoopThread.
#pragma once

#include <memory>
#include <mutex>

#include "setup_base/callback/callback.h"
#include "setup_base/time/time.h"

namespace obase {
inline namespace vokinst {

class MessageLoop;

class MessageLoopProxy {
 public:
  // Made by the loop itself.
  static std::shared_ptr<MessageLoopProxy> Create(MessageLoop* loop);
  virtual ~MessageLoopProxy() = default;
  MessageLoopProxy(const MessageLoopProxy&) = delete;
  MessageLoopProxy& operator=(const MessageLoopProxy&) = delete;

  // All four: false (and the closure dropped) when the loop is gone.
  virtual bool PostTask(const StdClosure& task);
  // A delay of 0 makes an immediate task.
  virtual bool PostDelayedTask(const StdClosure& task, TimeDelta delay);
  virtual bool PostNonNestableTask(const StdClosure& task);
  virtual bool PostNonNestableDelayedTask(const StdClosure& task, TimeDelta delay);
  // True while attached and the calling thread's current loop is the target.
  virtual bool IsOnLoopThread() const;

 private:
  friend class MessageLoop;

  explicit MessageLoopProxy(MessageLoop* loop) : target_loop_(loop) {}
  void DetachLoop();
  // The last reference is gone: delete on the target's thread when attached elsewhere.
  void DeleteOnLoopThread();
  bool PostTaskHelper(const StdClosure& task, TimeDelta delay, bool nestable);

  mutable std::mutex lock_;
  MessageLoop* target_loop_;
};

}  // namespace vokinst
}  // namespace obase
