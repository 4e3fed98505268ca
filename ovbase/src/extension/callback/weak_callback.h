#pragma once

#include <memory>
#include <utility>

namespace obase {

class WeakCallbackFlag;

// A callable guarded by an owner's flag: it runs only while the flag is alive.
template <typename Callable>
class WeakCallback {
 public:
  WeakCallback(std::weak_ptr<WeakCallbackFlag> flag, Callable callable)
      : flag_(std::move(flag)), callable_(std::move(callable)) {}

  // Does nothing once the owner is gone or its flag was cancelled.
  template <typename... Args>
  void operator()(Args&&... args) const {
    if (flag_.expired()) return;
    callable_(std::forward<Args>(args)...);
  }

  bool Expired() const { return flag_.expired(); }

 private:
  std::weak_ptr<WeakCallbackFlag> flag_;
  Callable callable_;
};

// The owner side: holds the shared flag (a control block owning no object) that weak callbacks
// watch. Destroying the owner expires every weak callback made from it.
class SupportWeakCallback {
 public:
  SupportWeakCallback() = default;
  virtual ~SupportWeakCallback() = default;
  SupportWeakCallback(const SupportWeakCallback&) = delete;
  SupportWeakCallback& operator=(const SupportWeakCallback&) = delete;

  // A weak pointer to the flag, creating a fresh flag when there is none alive. Safe from any
  // thread: when several threads find no flag at once, one flag wins and all of them get it (a
  // callback bound to a losing flag would be dropped silently).
  std::weak_ptr<WeakCallbackFlag> GetWeakFlag() {
    std::shared_ptr<WeakCallbackFlag> current = std::atomic_load(&flag_);
    if (current.use_count() != 0) return current;  // the flag owns no object: test the count
    std::shared_ptr<WeakCallbackFlag> fresh(nullptr, [](WeakCallbackFlag*) {});
    if (std::atomic_compare_exchange_strong(&flag_, &current, fresh)) return fresh;
    return current;
  }

  template <typename Callable>
  WeakCallback<std::decay_t<Callable>> ToWeakCallback(Callable&& callable) {
    return WeakCallback<std::decay_t<Callable>>(GetWeakFlag(), std::forward<Callable>(callable));
  }

 protected:
  // Read and written only through the atomic shared_ptr operations; the destructor releases it
  // plainly (no callback is made while its owner is being destroyed).
  std::shared_ptr<WeakCallbackFlag> flag_;
};

// A flag to embed in objects that do not derive from the owner type; it can be cancelled.
class WeakCallbackFlag final : public SupportWeakCallback {
 public:
  // Expires every weak callback made so far; the next GetWeakFlag makes a fresh flag.
  void Cancel() { std::atomic_store(&flag_, std::shared_ptr<WeakCallbackFlag>()); }
};

}  // namespace obase
