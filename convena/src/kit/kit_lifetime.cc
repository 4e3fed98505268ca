#include "kit/kit_lifetime.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <openssl/crypto.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/threading/thread.h"
#include "extension/thread/framework_thread.h"
#include "kit/host_call_gate.h"
#include "kit/lent_service.h"

namespace ovroom {

namespace {

struct Jobs {
  std::mutex mutex;
  std::condition_variable changed;
  // Numbers are given in order and jobs end in order: every job up to `ended` has ended. Both
  // change under the mutex; atomic for the host call's look without it.
  std::atomic<uint64_t> made{0};
  std::atomic<uint64_t> ended{0};
  uint64_t deferred = 0;  // jobs waiting for their thread's outermost kit call to return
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

thread_local int t_depth = 0;        // host calls into the kit on this thread
thread_local bool t_in_job = false;  // a job runs on this thread: it waits for no job
// Made on the first job deferred, gone once they are handed off: of trivial type, so the exit
// still finds it after the exiting thread's own thread-locals went.
thread_local std::vector<DeferredJob>* t_deferred = nullptr;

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

void HandOff(uint64_t number, KitLifetime::Job job) {
  KeepLibraryLoaded();
  std::thread([number, job = std::move(job)]() mutable {
    RunInTurn(number, std::move(job));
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
    {
      std::lock_guard<std::mutex> hold(jobs.mutex);
      ++jobs.deferred;
    }
    if (!t_deferred) t_deferred = new std::vector<DeferredJob>;
    t_deferred->push_back({number, std::move(job)});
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

bool KitLifetime::EndedUpTo(uint64_t last) { return TheJobs().ended.load() >= last; }

void KitLifetime::WaitForJobsUpTo(uint64_t last) {
  Jobs& jobs = TheJobs();
  std::unique_lock<std::mutex> lock(jobs.mutex);
  jobs.changed.wait(lock, [&] { return jobs.ended.load() >= last; });
}

bool KitLifetime::Enter(KitDoor* door) {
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

void KitLifetime::WaitUntilEmpty(KitDoor& door) {
  Jobs& jobs = TheJobs();
  std::unique_lock<std::mutex> lock(jobs.mutex);
  while (door.inside_ != 0) {
    if (jobs.atDoorWait) jobs.atDoorWait();
    jobs.changed.wait(lock);
  }
}

namespace {

// Hands the jobs that wait for this thread's outermost kit call to threads of their own.
void HandOffDeferred() {
  if (!t_deferred) return;
  std::vector<DeferredJob> deferred = std::move(*t_deferred);
  delete std::exchange(t_deferred, nullptr);
  {
    Jobs& jobs = TheJobs();
    std::lock_guard<std::mutex> hold(jobs.mutex);
    jobs.deferred -= deferred.size();
  }
  for (DeferredJob& job : deferred) HandOff(job.number, std::move(job.job));
}

void (*g_let_go_at_exit)() = nullptr;

// The process's exit, before the exit handlers registered earlier: the kit is let go and every
// job that waits for no other thread's kit call ends, which stops every kit thread.
void EndTheKitAtExit() {
  // The stack that called exit() never resumes: what it holds of the kit goes. Its kit calls and
  // its calls in flight end here, what it borrowed goes back, and the teardown, on a thread of
  // its own (this thread's own thread-locals went), does not join this thread.
  // Marked first: the teardown handed off here already looks at what this thread holds.
  t_depth = 0;
  t_in_job = true;
  HostCallGate::Get().forgetThisThread();
  LetThisThreadsBorrowsGoAtExit();
  base::Thread::MarkExitingThread();
  HandOffDeferred();
  g_let_go_at_exit();
  Jobs& jobs = TheJobs();
  std::unique_lock<std::mutex> lock(jobs.mutex);
  jobs.changed.wait(lock, [&] { return jobs.made.load() - jobs.ended.load() == jobs.deferred; });
}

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

void KitLifetime::EndAtExit(void (*letGo)()) {
  static std::once_flag once;
  std::call_once(once, [letGo] {
    // Their exit handlers are registered first, so the kit's runs before them.
    curl_global_init(CURL_GLOBAL_ALL);
    OPENSSL_init_crypto(0, nullptr);
    g_let_go_at_exit = letGo;
    std::atexit(&EndTheKitAtExit);
  });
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

void KitLifetime::SetDoorWaitHookForTesting(Job atWait) {
  Jobs& jobs = TheJobs();
  std::lock_guard<std::mutex> hold(jobs.mutex);
  jobs.atDoorWait = std::move(atWait);
}

}  // namespace ovroom
