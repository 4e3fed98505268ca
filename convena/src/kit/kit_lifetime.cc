#include "kit/kit_lifetime.h"

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "extension/thread/framework_thread.h"
#include "kit/host_call_gate.h"

namespace ovroom {

namespace {

struct Jobs {
  std::mutex mutex;
  std::condition_variable changed;
  // Numbers are given in order and jobs end in order: every job up to `ended` has ended. Both
  // change under the mutex; atomic for the host call's look without it.
  std::atomic<uint64_t> made{0};
  std::atomic<uint64_t> ended{0};
  int onOwnThreads = 0;  // jobs handed to threads of their own that have not ended
  KitLifetime::Job atStart;
  KitLifetime::Job atEnd;
};

Jobs& TheJobs() {
  static Jobs* jobs = new Jobs;  // outlives every kit thread
  return *jobs;
}

struct DeferredJob {
  uint64_t number;
  KitLifetime::Job job;
};

thread_local int t_depth = 0;        // host calls into the kit on this thread
thread_local bool t_in_job = false;  // a job runs on this thread: it waits for no job
thread_local std::vector<DeferredJob> t_deferred;

void RunInTurn(uint64_t number, KitLifetime::Job job) {
  Jobs& jobs = TheJobs();
  KitLifetime::Job at_start;
  KitLifetime::Job at_end;
  {
    std::unique_lock<std::mutex> lock(jobs.mutex);
    jobs.changed.wait(lock, [&] { return jobs.ended.load() + 1 == number; });
    at_start = jobs.atStart;
    at_end = jobs.atEnd;
  }
  t_in_job = true;
  if (at_start) at_start();
  job();
  job = nullptr;  // what it holds goes before the next job starts
  if (at_end) at_end();
  t_in_job = false;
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

bool InsideReport() { return HostCallGate::Get().insideCall(); }

// Whether a job may run on the calling thread: it is in no host call into the kit, no report to
// the host, no other job, and the teardown joins no thread it runs on.
bool ThreadIsFree() {
  return t_depth == 0 && !t_in_job && !KitLifetime::OnKitThread() && !InsideReport();
}

// Static destruction waits for the jobs handed to threads of their own: they still use the
// library's statics (the log writer's, for one). Made on the first hand-off, so it goes before
// every static made earlier. A thread exiting from inside the kit does not wait: a job may be
// waiting for it.
class JobsEndBeforeExit {
 public:
  ~JobsEndBeforeExit() {
    if (!ThreadIsFree()) return;
    Jobs& jobs = TheJobs();
    std::unique_lock<std::mutex> lock(jobs.mutex);
    jobs.changed.wait(lock, [&] { return jobs.onOwnThreads == 0; });
  }
};

void HandOff(uint64_t number, KitLifetime::Job job) {
  static JobsEndBeforeExit at_exit;
  KeepLibraryLoaded();
  Jobs& jobs = TheJobs();
  {
    std::lock_guard<std::mutex> hold(jobs.mutex);
    ++jobs.onOwnThreads;
  }
  std::thread([number, job = std::move(job)]() mutable {
    RunInTurn(number, std::move(job));
    Jobs& jobs = TheJobs();
    {
      std::lock_guard<std::mutex> hold(jobs.mutex);
      --jobs.onOwnThreads;
    }
    jobs.changed.notify_all();
  }).detach();
}

}  // namespace

uint64_t KitLifetime::LastJob() { return TheJobs().made.load(); }

bool KitLifetime::OnKitThread() { return obase::internal::GetFrameworkThreadTlsData() != nullptr; }

void KitLifetime::Run(Job job) {
  Jobs& jobs = TheJobs();
  uint64_t number;
  bool first_in_line;
  {
    std::lock_guard<std::mutex> hold(jobs.mutex);
    number = ++jobs.made;
    first_in_line = jobs.ended.load() + 1 == number;
  }
  if (t_depth > 0) {
    t_deferred.push_back({number, std::move(job)});
  } else if (first_in_line && ThreadIsFree()) {
    RunInTurn(number, std::move(job));  // waits for nobody: every job before it ended
  } else {
    HandOff(number, std::move(job));
  }
}

bool KitLifetime::Settled() {
  Jobs& jobs = TheJobs();
  return jobs.made.load() == jobs.ended.load();
}

void KitLifetime::Enter() { ++t_depth; }

void KitLifetime::Leave() {
  if (--t_depth > 0 || t_deferred.empty()) return;
  // Out of the kit at last: what was let go inside the call ends now, on a thread of its own,
  // since whatever this thread still runs (a borrowed run around the call) may hold a service.
  std::vector<DeferredJob> deferred = std::move(t_deferred);
  t_deferred.clear();
  for (DeferredJob& job : deferred) HandOff(job.number, std::move(job.job));
}

size_t KitLifetime::JobsWaitingForThisThreadForTesting() { return t_deferred.size(); }

void KitLifetime::SetJobHooksForTesting(Job atStart, Job atEnd) {
  Jobs& jobs = TheJobs();
  std::lock_guard<std::mutex> hold(jobs.mutex);
  jobs.atStart = std::move(atStart);
  jobs.atEnd = std::move(atEnd);
}

}  // namespace ovroom
