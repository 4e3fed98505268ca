// One host listener slot. The kit calls the listener from its threads while the host may replace
// or remove it from any thread and then destroy it: a removal (or replacement) returns only once
// no call to the old listener is running on another thread. A call made on the removing thread
// itself (a listener that removes itself from inside a notification) is not waited for.
//
// The slot belongs to the host-call generation open when it was made: once the kit is let go
// (HostCallGate::closeAll) it calls nobody, whatever listener it holds.
//
// Each notification makes one call to the host (one listener method), checked on its own: a host
// that lets the kit go inside one hears none of the next. A notification made under a kit lock is
// queued until the thread's outermost kit lock is released (kit/kit_lock.h), so its `tell` must
// own what it tells (capture by value).
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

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
    std::unique_lock<std::mutex> lock(mutex_);
    listener_ = listener;
    waitForOtherCalls(&lock);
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
    HostCallGate::Get().pass(generation_, [&] {
      Listener* listener = enter();
      if (!listener) return;
      struct Leave {
        ListenerSlot* slot;
        ~Leave() { slot->leave(); }
      } leave{this};
      tell(listener);
      told = true;
    });
    return told;
  }

 private:
  Listener* enter() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (listener_) callers_.push_back(std::this_thread::get_id());
    return listener_;
  }
  void leave() {
    std::lock_guard<std::mutex> hold(mutex_);
    callers_.erase(std::find(callers_.begin(), callers_.end(), std::this_thread::get_id()));
    done_.notify_all();
  }
  void waitForOtherCalls(std::unique_lock<std::mutex>* lock) {
    const std::thread::id self = std::this_thread::get_id();
    done_.wait(*lock, [&] {
      return std::all_of(callers_.begin(), callers_.end(),
                         [&](const std::thread::id& caller) { return caller == self; });
    });
  }

  mutable std::mutex mutex_;
  std::condition_variable done_;
  Listener* listener_ = nullptr;
  std::vector<std::thread::id> callers_;  // one entry per call in flight
  const uint64_t generation_ = HostCallGate::Get().openGeneration();
};

}  // namespace ovroom
