// Who is inside the kit, and how a let-go ends.
//
// The host calls into the kit (a `KitEntry` at the top of each of its methods, the kit root's
// through its `KitDoor`: the one record of who is inside) and the kit calls the host
// (HostCallGate). A let-go closes the gate at once for every thread and waits for the
// reports running on other threads; what it tears down is a job. Jobs run one at a time in the
// order they were made, so a teardown never releases what a later kit started: the next kit's
// start is a job too, and a service made meanwhile starts on its own thread once every job before
// it ended (KitThread). A job runs:
// - right there, when every job before it ended and the wait rule lets the thread run work that
//   waits (base/threading/wait_rule.h: it is in no kit call, report or job, and is no kit thread);
// - when its outermost call into the kit returns, when it was made inside a report the kit made in
//   the middle of that call (on the host's own thread);
// - otherwise on a thread of its own, which waits for the jobs before it, for the reports through
//   the services it borrows and for the threads the teardown joins.
// No thread waits for a job made on another but a kit thread made after it (its start), which no
// job before it waits for: the host's calls never wait for a teardown.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/threading/exit_stop.h"
#include "base/threading/wait_rule.h"

namespace ovroom {

class KitDoor;

class KitLifetime {
 public:
  using Job = std::function<void()>;

  // The number of the last job made so far.
  static uint64_t LastJob();
  // Makes `job` (a teardown, or a start that must follow every teardown before it) the last in
  // line and runs it as above.
  static void Run(Job job);
  // Takes the next place in line now, for a job run later through `Run(number, job)`: every job
  // made after it waits for it. Give it its job on every path.
  static uint64_t Reserve();
  static void Run(uint64_t number, Job job);
  // True when every job made so far ended.
  static bool Settled();
  // True when every job up to number `last` ended.
  static bool EndedUpTo(uint64_t last);
  // Waits until every job up to number `last` ended (true) or `givenUp` is set (false; set it, then
  // WakeJobWaiters). Only on a kit thread made after them, which gives up its wait when it is
  // stopped, so no job before it waits for it (see KitThread).
  static bool WaitForJobsUpTo(uint64_t last, const std::atomic<bool>& givenUp);
  static void WakeJobWaiters();

  // Makes the process's exit, from any thread at any moment (a kit callback included), stop the
  // kit before the exit handlers registered so far run (the transfer library's and OpenSSL's,
  // which this sets up first): nothing is torn down, freed or joined, no job starts any more, and
  // each kit thread parks where it would start work, come back from the host's code or wake from
  // a wait (base/threading/exit_stop.h). The exit waits, up to a bound, for the kit's work under
  // way, never for a thread inside the host's code; then the kit's log is flushed. Once per
  // process; later calls do nothing.
  static void StopAtExit();
  // The exit handlers run newest first, and a library a kit thread loads later (a GL driver and
  // what it needs) registers its own as it loads, and some more on its first use: the stop is
  // registered again after them, so it still runs first and no kit thread is inside that library
  // when they free what it uses. Each does nothing before StopAtExit. After loads: only when the
  // process loaded libraries since the stop's last registration (call it between the load and
  // the first use). After the first use: once per process.
  static void StopAtExitAfterLoads();
  static void StopAtExitAfterFirstUse();

  // The calling thread's host calls into the kit; see KitEntry. Through a door, `Enter` tells
  // whether it is open and counts the call in it when it is.
  static bool Enter(KitDoor* door);
  static void Leave(KitDoor* door);
  // Closes `door`: calls through it are refused from now on.
  static void Close(KitDoor& door);
  static bool Closed(const KitDoor& door);
  // Waits until no call the door let in is inside any more. Never on a thread that is inside.
  static void WaitUntilEmpty(KitDoor& door);

  // Seams for tests: hooks called on the job's thread at the start and at the end of every job
  // (empty: none), and the number of jobs waiting for the calling thread's kit call to return.
  static void SetJobHooksForTesting(Job atStart, Job atEnd);
  // A hook called on the job's thread once every job before it ended, before it starts (or is
  // kept from starting by the exit's stop). Empty: none.
  static void SetJobTurnHookForTesting(Job atTurn);
  // A hook called on a thread in `WaitUntilEmpty` each time it is about to wait for calls still
  // inside the door, under the kit's lock: it must not block nor call the kit. Empty: none.
  static void SetDoorWaitHookForTesting(Job atWait);
  // How long the exit waits for the kit's work under way (TimeDelta::Max(): as long as it takes,
  // so a test sees a wait for what it must not wait for as a hang).
  static void SetExitBoundForTesting(base::TimeDelta bound);
  static size_t JobsWaitingForThisThreadForTesting();
};

// The way into a part of the kit that its let-go closes (the kit root): the calls let in before
// the close are the ones its teardown waits for. Kept by KitLifetime, under its lock.
class KitDoor {
 public:
  KitDoor() = default;
  KitDoor(const KitDoor&) = delete;
  KitDoor& operator=(const KitDoor&) = delete;

 private:
  friend class KitLifetime;
  int inside_ = 0;
  bool closed_ = false;
};

// A host call into the kit, from its start to its return: a let-go made inside it ends once the
// thread's outermost one returned, and the exit's stop waits for it (up to its bound). Through a
// door, the call is refused once the door is closed or the exit's stop began (`admitted` false),
// and counted in the door until it returns when the door let it in.
class KitEntry {
 public:
  KitEntry() : door_(nullptr), entered_(KitLifetime::Enter(nullptr)) {}
  explicit KitEntry(KitDoor& door) : door_(&door), entered_(KitLifetime::Enter(&door)) {}
  ~KitEntry() { KitLifetime::Leave(entered_ ? door_ : nullptr); }
  KitEntry(const KitEntry&) = delete;
  KitEntry& operator=(const KitEntry&) = delete;

  // False for a call through a closed door, or made once the exit began: it must return at once.
  bool admitted() const { return entered_ && !work_.refused(); }

 private:
  const base::ExitStop::ScopedWork work_{false};
  const base::WaitRule::ScopedBusy busy_;  // a teardown waits for the calls inside
  KitDoor* const door_;
  const bool entered_;
};

}  // namespace ovroom
