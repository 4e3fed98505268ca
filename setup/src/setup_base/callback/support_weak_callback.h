// Weak callbacks: an owner deriving from SupportWeakCallback holds the only strong reference to
// its flag; closures wrapped by ToWeakCallback hold weak ones and do nothing once the owner is
// gone (or, for WeakCallbackFlag, once Cancel was called).
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "setup_base/callback/callback.h"
#include "setup_base/time/time.h"

namespace obase {
inline namespace vokinst {

// Only its shared-ownership bookkeeping matters.
class WeakFlag {};

template <typename T>
class WeakCallback {
 public:
  WeakCallback(const std::weak_ptr<WeakFlag>& weak_flag, const T& t)
      : weak_flag_(weak_flag), t_(t) {}
  WeakCallback(const std::weak_ptr<WeakFlag>& weak_flag, T&& t)
      : weak_flag_(weak_flag), t_(std::move(t)) {}

  // Calls the wrapped callable while the flag is alive. The flag is only tested, never held:
  // the callable may destroy its owner.
  template <typename... Args>
  auto operator()(Args&&... args) const
      -> decltype(std::declval<T&>()(std::forward<Args>(args)...)) {
    using Result = decltype(std::declval<T&>()(std::forward<Args>(args)...));
    if (!weak_flag_.expired()) return t_(std::forward<Args>(args)...);
    return Result();
  }

  bool Expired() const { return weak_flag_.expired(); }

 private:
  std::weak_ptr<WeakFlag> weak_flag_;
  mutable T t_;
};

class SupportWeakCallback {
 public:
  SupportWeakCallback() = default;
  // A copy is a different owner: it never shares the original's flag.
  SupportWeakCallback(const SupportWeakCallback&) {}
  SupportWeakCallback& operator=(const SupportWeakCallback&) { return *this; }
  virtual ~SupportWeakCallback() = default;

  template <typename CallbackType>
  WeakCallback<std::decay_t<CallbackType>> ToWeakCallback(CallbackType&& closure) {
    return WeakCallback<std::decay_t<CallbackType>>(GetWeakFlag(),
                                                    std::forward<CallbackType>(closure));
  }

  // A weak reference to the owner's flag, made fresh when there is none alive. Safe from any
  // thread: racing first callers all get the same flag.
  std::weak_ptr<WeakFlag> GetWeakFlag();

  // Runs `task` on the calling thread's loop after `delay`, then again after each further delay:
  // `times` runs in all, or without end for -1 (0 as well never stops on its own).
  void PostRepeatedTask(const StdClosure& task, const TimeDelta& delay, int times);

 protected:
  // Read and written only through the atomic shared_ptr operations; the destructor releases it
  // plainly (no callback is made while its owner is being destroyed).
  std::shared_ptr<WeakFlag> weak_flag_;

 private:
  void RunRepeatedTask(const StdClosure& task, const TimeDelta& delay, int times);
};

// The owner side as a member, for classes that cancel their pending callbacks without dying.
class WeakCallbackFlag final : public SupportWeakCallback {
 public:
  // Callbacks made so far become no-ops; the next one gets a fresh flag.
  void Cancel() { std::atomic_store(&weak_flag_, std::shared_ptr<WeakFlag>()); }
  bool HasUsed() const { return std::atomic_load(&weak_flag_) != nullptr; }
};

}  // namespace vokinst
}  // namespace obase
