#include "base/threading/exit_stop.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace base {

namespace {

// Trivial or never destroyed: the stop and the threads it keeps out use them to the end.
std::atomic<bool> g_stopped{false};
std::atomic<int> g_at_work{0};
std::atomic<int> g_parked{0};
// The first threads that parked, for tests.
constexpr int kParkedKept = 256;
std::atomic<PlatformThreadId> g_parked_ids[kParkedKept];
std::atomic<void (*)()> g_wait_hook{nullptr};

struct Waiting {
  std::mutex mutex;
  std::condition_variable left;
};

Waiting& TheWaiting() {
  static Waiting* const waiting = new Waiting;
  return *waiting;
}

thread_local bool t_counted = false;   // the thread is at work
thread_local bool t_own = false;       // the thread is one of the library's: it parks
thread_local bool t_stopping = false;  // the thread runs the stop: it never parks

// Counts the calling thread in; false (not counted) once the stop began. Sequentially
// consistent with Begin: either the stop sees the count or the thread sees the stop.
bool CountIn() {
  g_at_work.fetch_add(1);
  if (!g_stopped.load()) return true;
  g_at_work.fetch_sub(1);
  std::lock_guard<std::mutex> hold(TheWaiting().mutex);
  TheWaiting().left.notify_all();
  return false;
}

void CountOut() {
  g_at_work.fetch_sub(1);
  if (!g_stopped.load()) return;
  std::lock_guard<std::mutex> hold(TheWaiting().mutex);
  TheWaiting().left.notify_all();
}

bool Parks() { return t_own && !t_stopping; }

[[noreturn]] void Park() {
  const int parked = g_parked.fetch_add(1);
  if (parked < kParkedKept) g_parked_ids[parked].store(PlatformThread::CurrentId());
  for (;;) ::pause();
}

}  // namespace

void ExitStop::Begin(TimeDelta bound) {
  t_stopping = true;
  const int self = t_counted ? 1 : 0;
  g_stopped.store(true);
  const auto done = [self] {
    if (g_at_work.load() <= self) return true;
    if (void (*hook)() = g_wait_hook.load()) hook();
    return false;
  };
  Waiting& waiting = TheWaiting();
  std::unique_lock<std::mutex> lock(waiting.mutex);
  if (bound.is_max()) {
    waiting.left.wait(lock, done);
  } else {
    waiting.left.wait_for(lock, std::chrono::microseconds(bound.InMicroseconds()), done);
  }
}

bool ExitStop::Stopped() { return g_stopped.load(); }

void ExitStop::Checkpoint() {
  if (!t_counted || !g_stopped.load() || !Parks()) return;
  t_counted = false;
  CountOut();  // the stop waits for it no more
  Park();
}

bool ExitStop::ParkedForTesting(PlatformThreadId id) {
  const int parked = std::min(g_parked.load(), kParkedKept);
  for (int i = 0; i < parked; ++i) {
    if (g_parked_ids[i].load() == id) return true;
  }
  return false;
}

void ExitStop::SetWaitHookForTesting(void (*hook)()) { g_wait_hook.store(hook); }

ExitStop::ScopedWork::ScopedWork(bool own_thread) : outer_own_(t_own) {
  t_own = t_own || own_thread;
  if (t_counted) return;
  if (CountIn()) {
    t_counted = counts_ = true;
    return;
  }
  if (Parks()) Park();
  refused_ = true;
}

ExitStop::ScopedWork::~ScopedWork() {
  if (counts_ && t_counted) {
    t_counted = false;
    CountOut();
  }
  t_own = outer_own_;
}

ExitStop::ScopedPause::ScopedPause() : paused_(t_counted) {
  if (!paused_) return;
  t_counted = false;
  CountOut();
}

ExitStop::ScopedPause::~ScopedPause() {
  if (!paused_) return;
  if (CountIn()) {
    t_counted = true;
    return;
  }
  if (Parks()) Park();
}

}  // namespace base
