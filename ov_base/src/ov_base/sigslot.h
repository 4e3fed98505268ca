/*
 * Connects one callable to one signal and hands out handles that can cut the link.
 * signal_singl_base owns the slot built by make_slot, while a connection refers to it only weakly.
 * A disconnect travels from the connection to the slot, on to the owning signal, and ends in the
 * callback given to that signal, which receives its key and id. The signal does not drop the slot
 * itself, so removal is up to the callback.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace ov_sigslot {
namespace detail {

class disconnecable {
 public:
  virtual ~disconnecable() = default;
  virtual void disconnect() = 0;
};

// State every slot shares, whatever its argument list, so a connection can refer to it.
class slot_state {
 public:
  explicit slot_state(disconnecable* owner) : owner_(owner) {}
  virtual ~slot_state() = default;
  virtual bool connected() const { return connected_; }
  virtual void disconnect() {
    if (owner_) owner_->disconnect();
  }
  bool blocked() const { return blocked_; }

 protected:
  bool connected_ = true;
  bool blocked_ = false;
  // Not owned: a slot kept through get_slot must not be disconnected after its signal is gone.
  // Null turns disconnect into a no-op.
  disconnecable* owner_;
};

template <typename... Args>
class slot_base : public slot_state {
 public:
  using slot_state::slot_state;
  virtual void call(Args... args) = 0;
  virtual void* get_object() const { return nullptr; }
  virtual void get_id(uint32_t* first, uint32_t* second) const {
    *first = 0;
    *second = 0;
  }
};

template <typename F, typename... Args>
class slot : public slot_base<Args...> {
 public:
  slot(disconnecable* owner, F callable)
      : slot_base<Args...>(owner), callable_(std::move(callable)) {}
  // Args belong to the class, so forward moves by-value arguments into the callable and passes
  // lvalue references on unchanged.
  void call(Args... args) override { callable_(std::forward<Args>(args)...); }

 private:
  F callable_;
};

}  // namespace detail

// A signal with exactly one slot; one exists per connection.
template <typename Mutex, typename... Args>
class signal_singl_base : public detail::disconnecable {
 public:
  using DisconnectCallback = std::function<void(uint64_t key, uint64_t id)>;

  signal_singl_base(uint64_t key, uint64_t id, DisconnectCallback on_disconnect)
      : key_(key), id_(id), on_disconnect_(std::move(on_disconnect)) {}

  void disconnect() override {
    if (on_disconnect_) on_disconnect_(key_, id_);
  }

  template <typename F>
  std::shared_ptr<detail::slot_base<Args...>> make_slot(F&& callable) {
    // A second call replaces the slot; connections to the earlier one read as disconnected once no
    // other shared pointer holds it.
    slot_ =
        std::make_shared<detail::slot<std::decay_t<F>, Args...>>(this, std::forward<F>(callable));
    return slot_;
  }

  std::shared_ptr<detail::slot_base<Args...>> get_slot() const { return slot_; }
  uint64_t key() const { return key_; }
  uint64_t id() const { return id_; }

 private:
  std::shared_ptr<detail::slot_base<Args...>> slot_;
  uint64_t key_;
  uint64_t id_;
  DisconnectCallback on_disconnect_;
};

// Handle of one connection; dropping it disconnects nothing.
class connection {
 public:
  connection() = default;
  explicit connection(const std::shared_ptr<detail::slot_state>& state)
      : raw_(state.get()), weak_(state) {}
  virtual ~connection() = default;
  connection(const connection&) = default;
  connection& operator=(const connection&) = default;

  bool connected() const {
    auto state = weak_.lock();
    return state && state->connected();
  }
  void disconnect() {
    // The locked pointer keeps the slot alive until the call returns, even if the callback drops
    // the last other reference.
    if (auto state = weak_.lock()) state->disconnect();
  }

 private:
  detail::slot_state* raw_ = nullptr;
  std::weak_ptr<detail::slot_state> weak_;
};

}  // namespace ov_sigslot
