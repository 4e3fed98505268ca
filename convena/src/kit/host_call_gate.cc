#include "kit/host_call_gate.h"

#include <algorithm>

namespace ovroom {

HostCallGate& HostCallGate::Get() {
  static HostCallGate* gate = new HostCallGate;  // outlives every kit thread
  return *gate;
}

uint64_t HostCallGate::openGeneration() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return open_;
}

bool HostCallGate::enter(uint64_t generation, const void* holder) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Once the exit's stop began the host hears nothing more.
  if (generation < open_ || (generation != kKitCall && base::ExitStop::Stopped())) return false;
  calls_.push_back({std::this_thread::get_id(), generation, holder});
  return true;
}

void HostCallGate::waitForOtherCalls(const void* holder) {
  const base::ExitStop::ScopedPause waiting;
  std::unique_lock<std::mutex> lock(mutex_);
  const std::thread::id self = std::this_thread::get_id();
  changed_.wait(lock, [&] {
    return base::ExitStop::Stopped() ||
           std::none_of(calls_.begin(), calls_.end(), [&](const Call& call) {
             return call.holder == holder && call.thread != self;
           });
  });
}

void HostCallGate::leave() {
  std::lock_guard<std::mutex> hold(mutex_);
  const std::thread::id self = std::this_thread::get_id();
  auto innermost = std::find_if(calls_.rbegin(), calls_.rend(),
                                [&](const Call& call) { return call.thread == self; });
  if (innermost != calls_.rend()) calls_.erase(std::next(innermost).base());
  changed_.notify_all();
}

bool HostCallGate::isClosing(std::thread::id thread) const {
  return std::find(closers_.begin(), closers_.end(), thread) != closers_.end();
}

void HostCallGate::closeAll() {
  const base::ExitStop::ScopedPause waiting;
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t closed_below = ++open_;
  const std::thread::id self = std::this_thread::get_id();
  closers_.push_back(self);
  changed_.notify_all();  // a closer waiting for this thread's call need not wait any more
  changed_.wait(lock, [&] {
    return base::ExitStop::Stopped() ||
           std::all_of(calls_.begin(), calls_.end(), [&](const Call& call) {
             return call.generation >= closed_below || call.thread == self ||
                    isClosing(call.thread);
           });
  });
  closers_.erase(std::find(closers_.begin(), closers_.end(), self));
}

bool HostCallGate::insideCall() const {
  std::lock_guard<std::mutex> hold(mutex_);
  const std::thread::id self = std::this_thread::get_id();
  return std::any_of(calls_.begin(), calls_.end(), [&](const Call& call) {
    return call.thread == self && call.generation != kKitCall;
  });
}

bool HostCallGate::closing() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return !closers_.empty();
}

}  // namespace ovroom
