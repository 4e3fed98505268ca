/*
 * Lets an object offer signals that callables connect to and that are later emitted by key.
 * Connect wraps each callable in a signal of its own and files it under the key, in a map typed by
 * the argument list. Emit copies that map and calls its slots, and Disconnect, which each signal's
 * callback leads to, removes one entry. Connect, Disconnect and Emit must use the same argument
 * list for a key, because the stored map is cast back to exactly that type.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "ov_base/ov_any.h"
#include "ov_base/sigslot.h"

namespace ov_base {

// Keeps Emit's parameters out of template argument deduction, so a string literal passed for const
// std::string& is converted rather than deduced as an array.
template <typename T>
struct TypeIdentity {
  using type = T;
};

// Key of a signal: the address of its tag function.
template <typename Tag>
uint64_t SignalKey(Tag* tag) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(tag));
}

// Signal hub of every object: slots are stored per signal key, one single-slot signal per
// connection, and called in connection order.
class ConnectAble {
 public:
  template <typename... Args>
  using Signal = ov_sigslot::signal_singl_base<std::recursive_mutex, Args...>;
  template <typename... Args>
  using ConnectionMap = std::map<uint64_t, std::shared_ptr<Signal<Args...>>>;

  ConnectAble() : alive_(std::make_shared<ConnectAble*>(this)) {}
  virtual ~ConnectAble() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    signals_.clear();
    alive_.reset();
  }
  ConnectAble(const ConnectAble&) = delete;
  ConnectAble& operator=(const ConnectAble&) = delete;

  // Args is the signal's argument list, given explicitly: Connect<const std::string&>(key, f).
  template <typename... Args, typename F>
  ov_sigslot::connection Connect(uint64_t key, F&& callable) {
    const uint64_t id = ++connection_counter_;
    // The callback holds a weak reference, so a signal that outlives the hub finds nothing to
    // disconnect from.
    std::weak_ptr<ConnectAble*> alive = alive_;
    auto signal = std::make_shared<Signal<Args...>>(
        key, id, [alive](uint64_t signal_key, uint64_t connection_id) {
          if (auto hub = alive.lock())
            (*hub)->template Disconnect<Args...>(signal_key, connection_id);
        });
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto found = signals_.find(key);
    if (found == signals_.end()) {
      found = signals_.emplace(key, OVAny(ConnectionMap<Args...>())).first;
    }
    auto& connections = OVAnyCast<ConnectionMap<Args...>>(found->second);
    auto slot = signal->make_slot(std::forward<F>(callable));
    connections[id] = signal;
    return ov_sigslot::connection(slot);
  }

  template <typename... Args>
  void Disconnect(uint64_t key, uint64_t id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto found = signals_.find(key);
    if (found == signals_.end()) return;
    auto& connections = OVAnyCast<ConnectionMap<Args...>>(found->second);
    connections.erase(id);
    // An emptied map is dropped with its key, so the next Connect for that key builds a new one.
    if (connections.empty()) signals_.erase(found);
  }

  // Args is the signal's argument list, given explicitly: Emit<const std::string&>(key, text).
  template <typename... Args>
  void Emit(uint64_t key, typename TypeIdentity<Args>::type... args) {
    // The copy shares ownership of the signals and lets slots run after the lock is released; a
    // slot connected during this emission is first called by the next one.
    ConnectionMap<Args...> copy;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      auto found = signals_.find(key);
      if (found == signals_.end()) return;
      copy = OVAnyCast<ConnectionMap<Args...>>(found->second);
    }
    for (auto& entry : copy) {
      auto slot = entry.second->get_slot();
      if (slot && slot->connected() && !slot->blocked()) slot->call(args...);
    }
  }

 private:
  std::recursive_mutex mutex_;
  std::map<uint64_t, OVAny> signals_;
  std::atomic<uint64_t> connection_counter_{0};
  std::shared_ptr<ConnectAble*> alive_;
};

}  // namespace ov_base
