// One host listener slot. The kit calls the listener from its threads while the host may replace
// or remove it from any thread and then destroy it: a removal (or replacement) returns only once
// no call to the old listener is running on another thread (the gate records the calls). A call
// made on the removing thread itself (a listener that removes itself from inside a notification) is
// not waited for.
//
// The slot belongs to the host-call generation open when it was made: once the kit is let go
// (HostCallGate::closeAll) it calls nobody, whatever listener it holds.
//
// Each notification makes one call to the host (one listener method), checked on its own: a host
// that lets the kit go inside one hears none of the next. A notification made under a kit lock is
// queued until the thread's outermost kit lock is released (kit/kit_lock.h), so its `tell` must
// own what it tells (capture by value).
#pragma once

#include <cstdint>
#include <mutex>
#include <type_traits>
#include <utility>

#include "kit/host_call_gate.h"
#include "kit/kit_lock.h"

namespace ovroom {

template <typename Listener>
class ListenerSlot {
 public:
  ListenerSlot() = default;
  ListenerSlot(const ListenerSlot&) = delete;
  ListenerSlot& operator=(const ListenerSlot&) = delete;
  ~ListenerSlot() { kit_lock::DropQueuedFor(this); }

  // Stores `listener`; returns once no call to the previous one runs on another thread.
  void set(Listener* listener) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      listener_ = listener;
    }
    // A call recorded after this wait looked reads the new listener.
    HostCallGate::Get().waitForOtherCalls(this);
  }
  void clear() { set(nullptr); }

  bool isSet() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return listener_ != nullptr;
  }

  // Calls `tell(listener)` when a listener is set and the kit was not let go; false otherwise.
  // Under a kit lock, queues the call (with a copy of `tell`) and answers true.
  template <typename Tell>
  bool notify(Tell&& tell) {
    if (kit_lock::HeldHere()) {
      kit_lock::QueueHostCall(
          this, [this, tell = std::decay_t<Tell>(std::forward<Tell>(tell))] { notify(tell); });
      return true;
    }
    bool told = false;
    HostCallGate::Get().pass(
        generation_,
        [&] {
          Listener* listener = nullptr;
          {
            std::lock_guard<std::mutex> hold(mutex_);
            listener = listener_;
          }
          if (!listener) return;
          tell(listener);
          told = true;
        },
        this);
    return told;
  }

 private:
  mutable std::mutex mutex_;
  Listener* listener_ = nullptr;
  const uint64_t generation_ = HostCallGate::Get().openGeneration();
};

}  // namespace ovroom
