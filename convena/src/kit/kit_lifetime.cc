#include "kit/kit_lifetime.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <link.h>
#include <openssl/crypto.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "alog/log_instance.h"
#include "base/threading/exit_stop.h"
#include "base/threading/wait_rule.h"

namespace ovroom {

namespace {

struct Jobs {
  std::mutex mutex;
  std::condition_variable changed;
  // Numbers are given in order and jobs end in order: every job up to `ended` has ended. Both
  // change under the mutex; atomic for the host call's look without it.
  std::atomic<uint64_t> made{0};
  std::atomic<uint64_t> ended{0};
  KitLifetime::Job atTurn;
  KitLifetime::Job atStart;
  KitLifetime::Job atEnd;
  KitLifetime::Job atDoorWait;
};

Jobs& TheJobs() {
  static Jobs* jobs = new Jobs;  // outlives every kit thread
  return *jobs;
}

struct DeferredJob {
  uint64_t number;
  KitLifetime::Job job;
};

thread_local int t_depth = 0;  // host calls into the kit on this thread
// Made on the first job deferred, gone once they are handed off.
thread_local std::vector<DeferredJob>* t_deferred = nullptr;

// Runs the job once every job before it ended; `own_thread`: on a thread of its own.
void RunInTurn(uint64_t number, KitLifetime::Job job, bool own_thread) {
  Jobs& jobs = TheJobs();
  KitLifetime::Job at_turn;
  KitLifetime::Job at_start;
  KitLifetime::Job at_end;
  base::WaitRule::WaitUntil(jobs.mutex, jobs.changed, [&] {
    if (jobs.ended.load() + 1 != number) return false;
    at_turn = jobs.atTurn;
    at_start = jobs.atStart;
    at_end = jobs.atEnd;
    return true;
  });
  if (at_turn) at_turn();
  // Past the exit's stop no job starts.
  const base::ExitStop::ScopedWork work(own_thread);
  if (work.refused()) return;
  {
    const base::WaitRule::ScopedBusy in_job;  // a job waits for no job after it
    if (at_start) at_start();
    job();
    job = nullptr;  // what it holds goes before the next job starts
    if (at_end) at_end();
  }
  {
    std::lock_guard<std::mutex> hold(jobs.mutex);
    jobs.ended = number;
  }
  jobs.changed.notify_all();
}

// Pins this library in memory for good, so a host that unloads it while a job's thread still runs
// its code is safe.
void KeepLibraryLoaded() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&KeepLibraryLoaded), &info) == 0 || !info.dli_fname) return;
  dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void HandOff(uint64_t number, KitLifetime::Job job) {
  KeepLibraryLoaded();
  std::thread([number, job = std::move(job)]() mutable {
    RunInTurn(number, std::move(job), true);
  }).detach();
}

// On each thread that called into the kit, gone as the thread ends; on the thread that exits the
// process that is before every exit handler, so the stop is registered again ahead of those of a
// library loaded since, even one another thread is still loading (its constructors register them
// one by one, beyond any registration made before or after its load).
struct StopOrderAtThreadEnd {
  ~StopOrderAtThreadEnd() { KitLifetime::StopAtExitAfterLoads(); }
};
thread_local StopOrderAtThreadEnd t_stop_order;

}  // namespace

uint64_t KitLifetime::LastJob() { return TheJobs().made.load(); }

void KitLifetime::Run(Job job) { Run(Reserve(), std::move(job)); }

uint64_t KitLifetime::Reserve() {
  Jobs& jobs = TheJobs();
  std::lock_guard<std::mutex> hold(jobs.mutex);
  return ++jobs.made;
}

void KitLifetime::Run(uint64_t number, Job job) {
  if (base::ExitStop::Stopped()) return;  // at the exit the kit stops: nothing is torn down
  Jobs& jobs = TheJobs();
  bool first_in_line;
  {
    std::lock_guard<std::mutex> hold(jobs.mutex);
    first_in_line = jobs.ended.load() + 1 == number;
  }
  if (t_depth > 0) {
    if (!t_deferred) t_deferred = new std::vector<DeferredJob>;
    t_deferred->push_back({number, std::move(job)});
  } else if (first_in_line && base::WaitRule::MayRunWaitingWork()) {
    RunInTurn(number, std::move(job), false);  // waits for nobody: every job before it ended
  } else {
    HandOff(number, std::move(job));
  }
}

bool KitLifetime::Settled() {
  Jobs& jobs = TheJobs();
  return jobs.made.load() == jobs.ended.load();
}

bool KitLifetime::EndedUpTo(uint64_t last) { return TheJobs().ended.load() >= last; }

bool KitLifetime::WaitForJobsUpTo(uint64_t last, const std::atomic<bool>& givenUp) {
  Jobs& jobs = TheJobs();
  base::WaitRule::WaitUntil(jobs.mutex, jobs.changed,
                            [&] { return jobs.ended.load() >= last || givenUp.load(); });
  return jobs.ended.load() >= last;
}

void KitLifetime::WakeJobWaiters() {
  Jobs& jobs = TheJobs();
  { const std::lock_guard<std::mutex> hold(jobs.mutex); }
  jobs.changed.notify_all();
}

bool KitLifetime::Enter(KitDoor* door) {
  static_cast<void>(&t_stop_order);  // made at the thread's first call
  ++t_depth;
  if (!door) return true;
  Jobs& jobs = TheJobs();
  std::lock_guard<std::mutex> hold(jobs.mutex);
  if (door->closed_) return false;
  ++door->inside_;
  return true;
}

void KitLifetime::Close(KitDoor& door) {
  Jobs& jobs = TheJobs();
  std::lock_guard<std::mutex> hold(jobs.mutex);
  door.closed_ = true;
}

bool KitLifetime::Closed(const KitDoor& door) {
  Jobs& jobs = TheJobs();
  std::lock_guard<std::mutex> hold(jobs.mutex);
  return door.closed_;
}

void KitLifetime::WaitUntilEmpty(KitDoor& door) {
  Jobs& jobs = TheJobs();
  base::WaitRule::WaitUntil(jobs.mutex, jobs.changed, [&] {
    if (door.inside_ == 0) return true;
    if (jobs.atDoorWait) jobs.atDoorWait();
    return false;
  });
}

namespace {

// Hands the jobs that wait for this thread's outermost kit call to threads of their own.
void HandOffDeferred() {
  if (!t_deferred) return;
  std::vector<DeferredJob> deferred = std::move(*t_deferred);
  delete std::exchange(t_deferred, nullptr);
  for (DeferredJob& job : deferred) HandOff(job.number, std::move(job.job));
}

// How long the exit waits for the kit's work under way on other threads to reach its stop: a
// task, a transfer step or a teardown step takes far less.
constexpr int64_t kExitStopSeconds = 5;
std::atomic<int64_t> g_exit_bound_us{kExitStopSeconds * base::Time::kMicrosecondsPerSecond};

// The process's exit, before the exit handlers registered earlier: the kit stops where it is.
// Registered more than once (see StopAtExitAfterLoads): the latest registration stops the kit,
// the earlier ones find it stopped.
void StopTheKitAtExit() {
  static std::atomic<bool> stopped{false};
  if (stopped.exchange(true)) return;
  base::ExitStop::Begin(base::TimeDelta::FromMicroseconds(g_exit_bound_us.load()));
  LogInstance::Flush();  // every line written so far reaches the log file
  LogInstance::StopSweeps();
}

void RegisterTheStop() {
  std::atexit(&StopTheKitAtExit);
  // A quick exit runs no other exit handler: the log keeps its last lines all the same.
  std::at_quick_exit(&StopTheKitAtExit);
}

// The libraries the process loaded so far, as the dynamic linker counts them (never less).
uint64_t LibrariesLoaded() {
  uint64_t loads = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t size, void* data) {
        if (size >= offsetof(dl_phdr_info, dlpi_adds) + sizeof(info->dlpi_adds))
          *static_cast<uint64_t*>(data) = info->dlpi_adds;
        return 1;  // every entry carries the same count
      },
      &loads);
  return loads;
}

std::mutex g_registration_mutex;
// Under g_registration_mutex.
bool g_stop_registered = false;
uint64_t g_loads_at_registration = 0;
bool g_registered_after_first_use = false;

}  // namespace

void KitLifetime::Leave(KitDoor* door) {
  if (door) {
    Jobs& jobs = TheJobs();
    {
      std::lock_guard<std::mutex> hold(jobs.mutex);
      --door->inside_;
    }
    jobs.changed.notify_all();
  }
  if (--t_depth > 0 || !t_deferred) return;
  // Out of the kit at last: what was let go inside the call ends now, on a thread of its own,
  // since whatever this thread still runs (a borrowed run around the call) may hold a service.
  HandOffDeferred();
}

void KitLifetime::StopAtExit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Their exit handlers are registered first, so the kit's runs before them.
    curl_global_init(CURL_GLOBAL_ALL);
    OPENSSL_init_crypto(0, nullptr);
    std::lock_guard<std::mutex> hold(g_registration_mutex);
    g_loads_at_registration = LibrariesLoaded();
    RegisterTheStop();
    g_stop_registered = true;
  });
}

void KitLifetime::StopAtExitAfterLoads() {
  std::lock_guard<std::mutex> hold(g_registration_mutex);
  if (!g_stop_registered) return;
  const uint64_t loads = LibrariesLoaded();
  if (loads == g_loads_at_registration) return;
  g_loads_at_registration = loads;
  RegisterTheStop();
}

void KitLifetime::StopAtExitAfterFirstUse() {
  std::lock_guard<std::mutex> hold(g_registration_mutex);
  if (!g_stop_registered || std::exchange(g_registered_after_first_use, true)) return;
  g_loads_at_registration = LibrariesLoaded();
  RegisterTheStop();
}

void KitLifetime::SetExitBoundForTesting(base::TimeDelta bound) {
  g_exit_bound_us = bound.InMicroseconds();
}

size_t KitLifetime::JobsWaitingForThisThreadForTesting() {
  return t_deferred ? t_deferred->size() : 0;
}

void KitLifetime::SetJobHooksForTesting(Job atStart, Job atEnd) {
  Jobs& jobs = TheJobs();
  std::lock_guard<std::mutex> hold(jobs.mutex);
  jobs.atStart = std::move(atStart);
  jobs.atEnd = std::move(atEnd);
}

void KitLifetime::SetJobTurnHookForTesting(Job atTurn) {
  Jobs& jobs = TheJobs();
  std::lock_guard<std::mutex> hold(jobs.mutex);
  jobs.atTurn = std::move(atTurn);
}

void KitLifetime::SetDoorWaitHookForTesting(Job atWait) {
  Jobs& jobs = TheJobs();
  std::lock_guard<std::mutex> hold(jobs.mutex);
  jobs.atDoorWait = std::move(atWait);
}

}  // namespace ovroom
