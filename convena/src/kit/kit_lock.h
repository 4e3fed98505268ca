// The kit's own locks, and the rule they keep: the kit calls the host holding none of them.
//
// Every lock of the kit is a `KitLock` (used with lock_guard, unique_lock and shared_lock like the
// mutex it wraps). It counts the kit locks the calling thread holds. A call to the host made while
// that count is above zero (a report decided under a lock) is not made there: it is queued on the
// thread, and the thread makes its queued calls, in order, right after it releases its outermost
// kit lock. So a host that guards its own state with a lock its listener takes, and asks the kit
// while holding it, never waits for a kit lock held by a thread that waits for the host's lock.
//
// A queued call owns what it tells (the kit's reports capture by value). The host-call funnel
// (`HostCallGate::pass`) counts any call that still reaches it under a kit lock, for the tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>

namespace ovroom {

namespace kit_lock {

struct ThreadState {
  int held = 0;         // kit locks the thread holds, each recursive level counted
  bool queued = false;  // host calls wait for the outermost release
  int making = 0;       // batches of queued calls being made
};

inline ThreadState& ThisThread() {
  static thread_local ThreadState state;
  return state;
}

// True while the calling thread holds a kit lock.
inline bool HeldHere() { return ThisThread().held > 0; }

// Queues `call` on the calling thread, made once it releases its outermost kit lock. `owner`
// names what the call goes through, so that owner's end can drop it (DropQueuedFor).
void QueueHostCall(const void* owner, std::function<void()> call);
void DropQueued(const void* owner);
// Drops the calling thread's queued calls through `owner` (an owner that goes while its thread
// still holds a kit lock; the host hears nothing more of it).
inline void DropQueuedFor(const void* owner) {
  const ThreadState& state = ThisThread();
  if (state.queued || state.making > 0) DropQueued(owner);
}
// Makes the calling thread's queued calls, once it holds no kit lock.
void MakeQueuedCalls();

inline void Took() { ++ThisThread().held; }
inline void Released() {
  ThreadState& state = ThisThread();
  if (--state.held == 0 && state.queued) MakeQueuedCalls();
}

void CountHostCallUnderLock();
// Called by the host-call funnel: counts a host call made under a kit lock.
inline void NoteHostCall() {
  if (HeldHere()) CountHostCallUnderLock();
}
// How many host calls were made under a kit lock in this process (0 unless a site bypasses the
// queue): the tests read it.
uint64_t HostCallsUnderKitLock();

}  // namespace kit_lock

// A kit lock over `Mutex` (std::mutex, std::recursive_mutex or std::shared_mutex).
template <typename Mutex>
class KitLock {
 public:
  void lock() {
    mutex_.lock();
    kit_lock::Took();
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    kit_lock::Took();
    return true;
  }
  void unlock() {
    mutex_.unlock();
    kit_lock::Released();
  }
  void lock_shared() {
    mutex_.lock_shared();
    kit_lock::Took();
  }
  bool try_lock_shared() {
    if (!mutex_.try_lock_shared()) return false;
    kit_lock::Took();
    return true;
  }
  void unlock_shared() {
    mutex_.unlock_shared();
    kit_lock::Released();
  }

 private:
  Mutex mutex_;
};

using KitMutex = KitLock<std::mutex>;
using KitRecursiveMutex = KitLock<std::recursive_mutex>;
using KitSharedMutex = KitLock<std::shared_mutex>;

}  // namespace ovroom
