/*
 * Answers the wait questions from two pieces of state: a busy count private to each thread, and a
 * process-wide list, under a mutex, of the threads at a let-go. The scope objects change that
 * state and the queries only read it.
 */
#include "base/threading/wait_rule.h"

#include <algorithm>
#include <vector>

namespace base {

namespace {

// A count, not a flag, because scopes nest: the end of an inner one must leave the thread busy.
thread_local int t_busy = 0;

struct LetGos {
  std::mutex mutex;
  std::vector<PlatformThreadId> threads;  // one entry per ScopedLetGo alive
};

LetGos& TheLetGos() {
  static LetGos* const let_gos = new LetGos;  // outlives every thread that waits at a let-go
  return *let_gos;
}

bool AtLetGo(PlatformThreadId thread) {
  LetGos& let_gos = TheLetGos();
  std::lock_guard<std::mutex> hold(let_gos.mutex);
  return std::find(let_gos.threads.begin(), let_gos.threads.end(), thread) != let_gos.threads.end();
}

}  // namespace

bool WaitRule::MayRunWaitingWork() { return t_busy == 0; }

bool WaitRule::MayWaitFor(PlatformThreadId thread) { return thread != PlatformThread::CurrentId(); }

bool WaitRule::Join(std::thread& thread) {
  // Nothing to wait for: the thread was never started, or was already joined or detached.
  if (!thread.joinable()) return true;
  if (thread.get_id() == std::this_thread::get_id()) return false;
  Pause([&] { thread.join(); });
  return true;
}

bool WaitRule::WaitsForCallsOn(PlatformThreadId thread) {
  return MayWaitFor(thread) && !AtLetGo(thread);
}

WaitRule::ScopedBusy::ScopedBusy() { ++t_busy; }

WaitRule::ScopedBusy::~ScopedBusy() { --t_busy; }

WaitRule::ScopedLetGo::ScopedLetGo() {
  LetGos& let_gos = TheLetGos();
  std::lock_guard<std::mutex> hold(let_gos.mutex);
  let_gos.threads.push_back(PlatformThread::CurrentId());
}

WaitRule::ScopedLetGo::~ScopedLetGo() {
  LetGos& let_gos = TheLetGos();
  std::lock_guard<std::mutex> hold(let_gos.mutex);
  // Removes one entry, so a thread in nested let-gos stays listed until the outermost ends. The
  // scope must end on the thread that made it, since the id is read anew here.
  let_gos.threads.erase(
      std::find(let_gos.threads.begin(), let_gos.threads.end(), PlatformThread::CurrentId()));
}

}  // namespace base
