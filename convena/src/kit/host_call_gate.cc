/*
 * Keeps the open generation number and the list of running calls under one mutex. Entering records
 * a call and leaving erases it; both waits check that list again when changed_ is notified. A
 * close and its wait belong together, since one raises the count of closers and the other lowers
 * it.
 */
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

// The check and the record share one lock hold, so a close either refuses the call or finds it in
// the list. With open_ at 2, generation 1 is refused.
bool HostCallGate::enter(uint64_t generation, const void* holder) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Once the exit's stop began the host hears nothing more.
  if (generation < open_ || (generation != kKitCall && base::ExitStop::Stopped())) return false;
  calls_.push_back({base::PlatformThread::CurrentId(), generation, holder});
  return true;
}

void HostCallGate::waitForOtherCalls(const void* holder) {
  base::WaitRule::WaitUntil(mutex_, changed_, [&] {
    return base::ExitStop::Stopped() ||
           std::none_of(calls_.begin(), calls_.end(), [&](const Call& call) {
             return call.holder == holder && base::WaitRule::WaitsForCallsOn(call.thread);
           });
  });
}

void HostCallGate::leave() {
  std::lock_guard<std::mutex> hold(mutex_);
  const base::PlatformThreadId self = base::PlatformThread::CurrentId();
  auto innermost = std::find_if(calls_.rbegin(), calls_.rend(),
                                [&](const Call& call) { return call.thread == self; });
  // A reverse iterator's base() is one element further on, so next() makes the erase hit the found
  // call itself.
  if (innermost != calls_.rend()) calls_.erase(std::next(innermost).base());
  changed_.notify_all();
}

void HostCallGate::closeAll() {
  const base::WaitRule::ScopedLetGo letGo;
  waitForClosed(close());
}

uint64_t HostCallGate::close() {
  uint64_t closed_below;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // From 1 this gives 2: calls of generation 1 are waited for, while a slot made next belongs to
    // 2.
    closed_below = ++open_;
    ++closers_;
  }
  changed_.notify_all();  // a wait for this thread's calls need not wait any more
  return closed_below;
}

void HostCallGate::waitForClosed(uint64_t closedBelow) {
  base::WaitRule::WaitUntil(mutex_, changed_, [&] {
    return base::ExitStop::Stopped() ||
           std::all_of(calls_.begin(), calls_.end(), [&](const Call& call) {
             return call.generation >= closedBelow || !base::WaitRule::WaitsForCallsOn(call.thread);
           });
  });
  std::lock_guard<std::mutex> hold(mutex_);
  --closers_;
}

bool HostCallGate::closing() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return closers_ != 0;
}

}  // namespace ovroom
