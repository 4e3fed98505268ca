// Callback lists whose entries are removed through the closure that adding returned, and the
// owner-side list of such closures that runs them when the owner goes.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "kit/host_call_gate.h"

namespace ovroom {

// Notify and unregister exclude each other per entry: once an unregister closure has returned,
// its callback is not running on another thread and never runs again, so an owner may go right
// after. A callback may unregister itself (or another entry) from inside a notification. No lock
// is held while a callback runs (it may tell the host): an unregister waits for the calls in
// flight on other threads instead, which the host-call gate records.
template <typename Callback>
class UnregistedCallbackList {
 public:
  UnregistedCallbackList() : state_(std::make_shared<State>()) {}
  UnregistedCallbackList(const UnregistedCallbackList&) = delete;
  UnregistedCallbackList& operator=(const UnregistedCallbackList&) = delete;

  // The closure erases the entry while the list lives; afterwards, or run twice, it does nothing.
  std::function<void()> addCallback(Callback callback) {
    auto entry = std::make_shared<Entry>();
    entry->callback = std::move(callback);
    {
      std::lock_guard<std::mutex> hold(state_->mutex);
      state_->entries.push_back(entry);
    }
    std::weak_ptr<State> weak_state = state_;
    std::weak_ptr<Entry> weak_entry = entry;
    return [weak_state, weak_entry] {
      std::shared_ptr<Entry> entry = weak_entry.lock();
      if (!entry) return;
      if (std::shared_ptr<State> state = weak_state.lock()) {
        std::lock_guard<std::mutex> hold(state->mutex);
        auto& entries = state->entries;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
          if (*it == entry) {
            entries.erase(it);
            break;
          }
        }
      }
      entry->remove();
    };
  }

  // Calls every entry once with the same arguments; the order is not significant.
  template <typename... Args>
  void notify(const Args&... args) const {
    std::vector<std::shared_ptr<Entry>> entries;
    {
      std::lock_guard<std::mutex> hold(state_->mutex);
      entries = state_->entries;
    }
    for (const std::shared_ptr<Entry>& entry : entries) {
      HostCallGate::Get().track(entry.get(), [&] {
        if (entry->live()) entry->callback(args...);
      });
    }
  }

  bool empty() const {
    std::lock_guard<std::mutex> hold(state_->mutex);
    return state_->entries.empty();
  }

  void clear() {
    std::lock_guard<std::mutex> hold(state_->mutex);
    state_->entries.clear();
  }

 private:
  struct Entry {
    // Whether a call recorded as in flight may run: false once removed.
    bool live() {
      std::lock_guard<std::mutex> hold(mutex);
      return !removed && callback;
    }
    // Marks it removed once no call runs on another thread (one on this thread is the caller's).
    void remove() {
      {
        std::lock_guard<std::mutex> hold(mutex);
        removed = true;
      }
      HostCallGate::Get().waitForOtherCalls(this);
    }

    std::mutex mutex;
    bool removed = false;
    Callback callback;
  };
  struct State {
    std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;
  };
  std::shared_ptr<State> state_;
};

// The unregister closures an owner keeps; destroying the list runs each once.
class AutoUnregisterList {
 public:
  AutoUnregisterList() = default;
  AutoUnregisterList(const AutoUnregisterList&) = delete;
  AutoUnregisterList& operator=(const AutoUnregisterList&) = delete;
  ~AutoUnregisterList() { runAll(); }

  void add(std::function<void()> unregister) {
    std::lock_guard<std::mutex> hold(mutex_);
    closures_.push_back(std::move(unregister));
  }

  // Runs (and forgets) every closure now.
  void runAll() {
    std::vector<std::function<void()>> closures;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      closures.swap(closures_);
    }
    for (const auto& closure : closures) {
      if (closure) closure();
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> closures_;
};

}  // namespace ovroom
