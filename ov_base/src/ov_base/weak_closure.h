#pragma once

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace ov_base {

// Only the lifetime of the shared flag matters.
class OVWeakFlag {};

// Hands out callables that become no-ops once the owner (or its current flag) is gone.
class WeakClosureSupportor {
 public:
  template <typename F>
  class __WeakClosure {
   public:
    __WeakClosure(std::weak_ptr<OVWeakFlag> flag, F callable)
        : flag_(std::move(flag)), callable_(std::move(callable)) {}

    template <typename... Args>
    auto operator()(Args&&... args) const
        -> decltype(std::declval<F&>()(std::forward<Args>(args)...)) {
      using Result = decltype(std::declval<F&>()(std::forward<Args>(args)...));
      if (flag_.expired()) {
        if constexpr (std::is_void<Result>::value) {
          return;
        } else {
          return Result();
        }
      }
      return callable_(std::forward<Args>(args)...);
    }

   private:
    std::weak_ptr<OVWeakFlag> flag_;
    mutable F callable_;
  };

  WeakClosureSupportor() = default;
  virtual ~WeakClosureSupportor() = default;
  WeakClosureSupportor(const WeakClosureSupportor&) = delete;
  WeakClosureSupportor& operator=(const WeakClosureSupportor&) = delete;

  std::weak_ptr<OVWeakFlag> GetWeakFlag() {
    std::lock_guard<std::mutex> lock(flag_mutex_);
    if (!flag_) flag_ = std::make_shared<OVWeakFlag>();
    return flag_;
  }

  template <typename F>
  __WeakClosure<std::decay_t<F>> ToWeakClosure(F&& callable) {
    return __WeakClosure<std::decay_t<F>>(GetWeakFlag(), std::forward<F>(callable));
  }

  // Cancels every closure made so far; later closures get a fresh flag.
  void ResetWeakFlag() {
    std::lock_guard<std::mutex> lock(flag_mutex_);
    flag_.reset();
  }

  bool HasWeakFlag() {
    std::lock_guard<std::mutex> lock(flag_mutex_);
    return flag_ != nullptr;
  }

 private:
  std::mutex flag_mutex_;
  std::shared_ptr<OVWeakFlag> flag_;
};

}  // namespace ov_base
