/*
 * Keeps a stack of callback managers per Tag, whose lifetime belongs to the callers because the
 * static state holds only a weak and a raw pointer. GetInstance returns the live manager or
 * creates one, registration goes to the top of the stack, and destruction drains the callbacks. A
 * static mutex guards the stack state, and each manager's own mutex guards its callbacks.
 */
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace ov_base {

template <typename Tag>
class _AtExitManager;

// The component's at-exit manager: callbacks run last-registered first when its last holder
// lets it go.
template <typename Tag>
class IAtExitManager {
 public:
  virtual ~IAtExitManager() = default;
  // Wraps the callable in a forwarding closure first.
  virtual void RegisterCallback(const std::function<void()>& callback) = 0;
  virtual void RegisterCallbackDirect(std::function<void()> callback) = 0;

  static std::shared_ptr<IAtExitManager> GetInstance();
};

template <typename Tag>
class _AtExitManager : public IAtExitManager<Tag> {
 public:
  _AtExitManager() = default;
  ~_AtExitManager() override {
    {
      // Set before draining: a callback that calls GetInstance finds the weak pointer expired, and
      // the flag keeps the new manager from linking to this one.
      std::lock_guard<std::mutex> state_lock(StateMutex());
      dying_ = true;
    }
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      while (!callbacks_.empty()) {
        // Taken off the deque before the call, since a callback may register another one here; the
        // recursive mutex permits that, and the loop runs the newcomer next.
        std::function<void()> callback = std::move(callbacks_.back());
        callbacks_.pop_back();
        if (callback) callback();
      }
    }
    std::lock_guard<std::mutex> state_lock(StateMutex());
    // If a callback created a newer manager, Top() already points to that one and must stay.
    if (Top() == this) Top() = previous_;
  }

  void RegisterCallback(const std::function<void()>& callback) override {
    RegisterCallbackDirect([callback] { callback(); });
  }

  void RegisterCallbackDirect(std::function<void()> callback) override {
    _AtExitManager* top;
    {
      std::lock_guard<std::mutex> state_lock(StateMutex());
      // The receiver is the top manager, which need not be the object the call was made on.
      top = Top();
    }
    if (!top) return;
    std::lock_guard<std::recursive_mutex> lock(top->mutex_);
    top->callbacks_.push_back(std::move(callback));
  }

  static std::shared_ptr<IAtExitManager<Tag>> GetOrCreate() {
    std::lock_guard<std::mutex> state_lock(StateMutex());
    if (auto existing = Weak().lock()) return existing;
    auto created = std::make_shared<_AtExitManager>();
    // A manager asked for while the top one runs its callbacks stacks on what was below it.
    _AtExitManager* top = Top();
    created->previous_ = top && top->dying_ ? top->previous_ : top;
    Top() = created.get();
    Weak() = created;
    return created;
  }

 private:
  static std::mutex& StateMutex() {
    static std::mutex mutex;
    return mutex;
  }
  static _AtExitManager*& Top() {
    static _AtExitManager* top = nullptr;
    return top;
  }
  static std::weak_ptr<_AtExitManager>& Weak() {
    static std::weak_ptr<_AtExitManager> weak;
    return weak;
  }

  std::recursive_mutex mutex_;
  std::deque<std::function<void()>> callbacks_;
  _AtExitManager* previous_ = nullptr;
  bool dying_ = false;  // guarded by StateMutex()
};

template <typename Tag>
std::shared_ptr<IAtExitManager<Tag>> IAtExitManager<Tag>::GetInstance() {
  return _AtExitManager<Tag>::GetOrCreate();
}

}  // namespace ov_base
