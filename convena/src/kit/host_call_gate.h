// The kit's calls into the host's listeners, closed all at once when the host lets the kit go,
// and the one record of the calls in flight through the kit's callback holders (listener slots,
// gated completions, the command channel's callback lists).
//
// Every listener slot belongs to the generation open when it was made. `closeAll` closes every
// generation opened so far and returns once no call through them runs on another thread: from
// then on those slots call nobody, so a host may free its listeners as soon as it let the kit go,
// whichever thread it let go from, a kit callback included. A holder that lets its callee go waits
// for its own calls the same way (`waitForOtherCalls`). Which calls a wait waits for is the wait
// rule's (base/threading/wait_rule.h): not those on the waiting thread itself (the callback the
// host lets go from), nor those on a thread that waits at a let-go at the same moment (two
// callbacks letting go at once, or a let-go and a listener's removal, would wait for each other).
// Neither waits once the exit's stop began (base/threading/exit_stop.h): the exit waits for no
// thread inside the host's code.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/threading/exit_stop.h"
#include "base/threading/platform_thread.h"
#include "base/threading/wait_rule.h"
#include "kit/kit_lock.h"

namespace ovroom {

class HostCallGate {
 public:
  // The process-wide gate (one kit lives at a time).
  static HostCallGate& Get();

  // The generation a slot made now belongs to.
  uint64_t openGeneration() const;
  // Starts a call of `holder` (null: none) through a slot of `generation`; false when that
  // generation is closed.
  bool enter(uint64_t generation, const void* holder = nullptr);
  // Ends the calling thread's innermost call.
  void leave();
  // Runs `call`, a call into the host, between enter(generation, holder) and leave(); false
  // (nothing run) when that generation is closed.
  template <typename Call>
  bool pass(uint64_t generation, Call&& call, const void* holder = nullptr) {
    kit_lock::NoteHostCall();  // the callers queue their calls made under a kit lock
    return run(generation, holder, std::forward<Call>(call));
  }
  // Runs `call`, a call of the kit's own through `holder`, recorded as in flight; no let-go
  // closes it.
  template <typename Call>
  void track(const void* holder, Call&& call) {
    run(kKitCall, holder, std::forward<Call>(call));
  }
  // Returns once no call of `holder` that the wait rule waits for runs.
  void waitForOtherCalls(const void* holder);
  // Closes every generation opened so far; see the header comment.
  void closeAll();
  // closeAll in two steps, for a let-go that must close the generations in the same step as it
  // takes the kit out of reach (so a kit made next opens a generation of its own) but wait for
  // their calls outside that step: `close` closes them at once and returns what
  // `waitForClosed` waits for. The calling thread holds a ScopedLetGo across both.
  uint64_t close();
  void waitForClosed(uint64_t closedBelow);
  // True from a close until its wait returned (a seam for tests that hold a call until the kit is
  // let go).
  bool closing() const;

 private:
  static constexpr uint64_t kKitCall = UINT64_MAX;  // a generation never closed
  struct Call {
    base::PlatformThreadId thread;
    uint64_t generation;
    const void* holder;
  };
  template <typename Call>
  bool run(uint64_t generation, const void* holder, Call&& call) {
    if (!enter(generation, holder)) return false;
    // Out of the kit's work while the call runs (see ExitStop); declared before `leave`, so a kit
    // thread that comes back once the exit's stop began parks with its call already ended.
    const HostCall inside(generation);
    struct Leave {
      HostCallGate* gate;
      ~Leave() { gate->leave(); }
    } leave{this};
    call();
    return true;
  }
  // A call into the host pauses the kit's work, and a teardown waits for it; a kit call of its
  // own does neither.
  struct HostCall {
    explicit HostCall(uint64_t generation) {
      if (generation == kKitCall) return;
      pause.emplace();
      busy.emplace();
    }
    std::optional<base::ExitStop::ScopedPause> pause;
    std::optional<base::WaitRule::ScopedBusy> busy;
  };

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t open_ = 1;  // generations below it are closed
  std::vector<Call> calls_;
  int closers_ = 0;  // threads in closeAll
};

}  // namespace ovroom
