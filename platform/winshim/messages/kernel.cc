// Kernel objects of the stand-in: events, threads and completion ports behind opaque handles.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "clock.h"
#include "winshim/windows.h"

namespace {

// One slot per thread, so a failure on one thread does not overwrite the code another is about to
// read.
thread_local DWORD t_last_error = ERROR_SUCCESS;

// What a HANDLE points to.
class KernelObject {
 public:
  // Virtual because CloseHandle deletes through this base without knowing the concrete kind.
  virtual ~KernelObject() = default;
  // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
  virtual DWORD Wait(DWORD milliseconds) = 0;
};

// Handles are made from KernelObject pointers, so the cast back must name this same type. Callers
// that need a particular kind then use dynamic_cast, which yields null for another kind of object.
KernelObject* FromHandle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  return static_cast<KernelObject*>(handle);
}

class Event : public KernelObject {
 public:
  Event(bool manual_reset, bool signalled) : manual_reset_(manual_reset), signalled_(signalled) {}

  void Set() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      signalled_ = true;
    }
    // Wakes every waiter because a manual-reset event releases them all. With auto-reset, the
    // first to regain the lock clears the flag and the rest find it false and wait again.
    cv_.notify_all();
  }

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
  }

  DWORD Wait(DWORD milliseconds) override {
    // Fixed before the lock is taken, so time spent waiting for the mutex counts towards the
    // timeout.
    std::uint64_t deadline = winshim::internal::DeadlineAfter(milliseconds);
    std::unique_lock<std::mutex> lock(mutex_);
    // The flag is tested before the deadline, so a zero timeout still succeeds on an event that is
    // already signalled.
    if (!winshim::internal::WaitOnClock(lock, cv_, deadline, [this] { return signalled_; }))
      return WAIT_TIMEOUT;
    // Consumed under the lock that saw it set, so one Set releases at most one waiter.
    if (!manual_reset_) signalled_ = false;
    return WAIT_OBJECT_0;
  }

 private:
  const bool manual_reset_;
  bool signalled_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

// Shared by the handle and the running thread, so either may go first.
struct ThreadState {
  ThreadStartRoutine start = nullptr;
  void* arg = nullptr;
  pthread_t pthread{};
  std::mutex mutex;
  std::condition_variable cv;
  DWORD tid = 0;
  // Separates "not started yet" from a published id; the creator waits for it.
  bool tid_known = false;
  // Lets a timed wait watch for the end of the thread, since pthread_join has no time limit.
  bool finished = false;
};

class ThreadObject : public KernelObject {
 public:
  explicit ThreadObject(std::shared_ptr<ThreadState> state) : state_(std::move(state)) {}

  ~ThreadObject() override {
    // A pthread must be either joined or detached for its resources to be released. The thread may
    // still be running; its own shared_ptr keeps the state alive.
    if (!joined_) pthread_detach(state_->pthread);
  }

  DWORD Wait(DWORD milliseconds) override {
    // A pthread may be joined only once, so later waits answer from this flag.
    if (joined_) return WAIT_OBJECT_0;
    if (pthread_equal(state_->pthread, pthread_self())) {
      SetLastError(ERROR_POSSIBLE_DEADLOCK);
      return WAIT_FAILED;
    }
    // An infinite wait skips the condition variable and goes straight to the join.
    if (milliseconds != INFINITE) {
      std::uint64_t deadline = winshim::internal::DeadlineAfter(milliseconds);
      std::unique_lock<std::mutex> lock(state_->mutex);
      if (!winshim::internal::WaitOnClock(lock, state_->cv, deadline,
                                          [this] { return state_->finished; }))
        return WAIT_TIMEOUT;
    }
    // After a timed wait this blocks only briefly, because the finished flag is set just before
    // ThreadEntry returns.
    int rc = pthread_join(state_->pthread, nullptr);
    if (rc != 0) {
      SetLastError(rc == EDEADLK ? ERROR_POSSIBLE_DEADLOCK : ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    joined_ = true;
    return WAIT_OBJECT_0;
  }

  int priority = THREAD_PRIORITY_NORMAL;
  DWORD tid() const { return state_->tid; }

 private:
  std::shared_ptr<ThreadState> state_;
  bool joined_ = false;
};

void* ThreadEntry(void* raw) {
  auto* holder = static_cast<std::shared_ptr<ThreadState>*>(raw);
  // Takes over the reference carried by the heap holder, so the state outlives a handle that is
  // closed early.
  std::shared_ptr<ThreadState> state = std::move(*holder);
  delete holder;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->tid = GetCurrentThreadId();
    state->tid_known = true;
  }
  // Releases _beginthreadex, which is held until the id is known.
  state->cv.notify_all();
  state->start(state->arg);
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    // Set after the start routine returns; a routine that leaves by pthread_exit would not reach
    // this line.
    state->finished = true;
  }
  state->cv.notify_all();
  return nullptr;
}

struct Packet {
  DWORD bytes;
  ULONG_PTR key;
  OVERLAPPED* overlapped;
};

class CompletionPort : public KernelObject {
 public:
  void Post(const Packet& packet) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      packets_.push_back(packet);
    }
    // One packet can satisfy only one taker, so a single wake-up is enough.
    cv_.notify_one();
  }

  bool Take(Packet* packet, DWORD milliseconds) {
    std::uint64_t deadline = winshim::internal::DeadlineAfter(milliseconds);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!winshim::internal::WaitOnClock(lock, cv_, deadline, [this] { return !packets_.empty(); }))
      return false;
    *packet = packets_.front();
    // Copied and removed under one lock, so each packet goes to exactly one taker, oldest first.
    packets_.pop_front();
    return true;
  }

  // Ports are drained through GetQueuedCompletionStatus; a plain wait on one fails at once,
  // whatever the timeout.
  DWORD Wait(DWORD) override { return WAIT_FAILED; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Packet> packets_;
};

// Nice values run opposite to priorities: lowest maps to 10, time-critical to -10, and values not
// listed to 0.
int NiceFor(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_LOWEST:
      return 10;
    case THREAD_PRIORITY_BELOW_NORMAL:
      return 5;
    case THREAD_PRIORITY_HIGHEST:
      return -5;
    case THREAD_PRIORITY_TIME_CRITICAL:
      return -10;
    default:
      return 0;
  }
}

}  // namespace

DWORD GetLastError() { return t_last_error; }
void SetLastError(DWORD error) { t_last_error = error; }

BOOL CloseHandle(HANDLE handle) {
  KernelObject* object = FromHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete object;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  KernelObject* object = FromHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->Wait(milliseconds);
}

HANDLE CreateEventW(void*, BOOL manual_reset, BOOL initial_state, LPCWSTR) {
  // Converted to the base first because the handle is a void pointer and FromHandle casts it back
  // to KernelObject.
  return static_cast<KernelObject*>(new Event(manual_reset != FALSE, initial_state != FALSE));
}

BOOL SetEvent(HANDLE event) {
  auto* e = dynamic_cast<Event*>(FromHandle(event));
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto* e = dynamic_cast<Event*>(FromHandle(event));
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->Reset();
  return TRUE;
}

std::uintptr_t _beginthreadex(void*, unsigned, ThreadStartRoutine start, void* arg, unsigned,
                              unsigned* thread_id) {
  if (!start) {
    errno = EINVAL;
    return 0;
  }
  auto state = std::make_shared<ThreadState>();
  state->start = start;
  state->arg = arg;
  // pthread_create passes a single raw pointer, so the shared reference travels in a heap holder
  // that ThreadEntry deletes.
  auto* holder = new std::shared_ptr<ThreadState>(state);
  pthread_t pthread;
  if (pthread_create(&pthread, nullptr, &ThreadEntry, holder) != 0) {
    // No thread started, so nobody else will free the holder.
    delete holder;
    return 0;
  }
  {
    std::unique_lock<std::mutex> lock(state->mutex);
    state->pthread = pthread;
    // Waits for the new thread to publish its id; without this, thread_id and a later
    // SetThreadPriority could see 0.
    state->cv.wait(lock, [&] { return state->tid_known; });
  }
  if (thread_id) *thread_id = state->tid;
  return reinterpret_cast<std::uintptr_t>(static_cast<KernelObject*>(new ThreadObject(state)));
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  auto* t = dynamic_cast<ThreadObject*>(FromHandle(thread));
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Stored whatever the kernel answers, so GetThreadPriority reports the requested value even
  // after a refusal.
  t->priority = priority;
  // Raising the priority needs privileges; a refusal leaves the thread as it is.
  setpriority(PRIO_PROCESS, static_cast<id_t>(t->tid()), NiceFor(priority));
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  auto* t = dynamic_cast<ThreadObject*>(FromHandle(thread));
  return t ? t->priority : THREAD_PRIORITY_NORMAL;
}

DWORD GetCurrentThreadId() {
  // Initialised once per thread, which saves a system call on later uses.
  thread_local DWORD tid = static_cast<DWORD>(syscall(SYS_gettid));
  return tid;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(mutex);
  // Nobody notifies this private condition variable and the predicate stays false, so only the
  // deadline ends the sleep. In manual mode that takes an AdvanceClock call, and INFINITE never
  // returns.
  winshim::internal::WaitOnClock(lock, cv, winshim::internal::DeadlineAfter(milliseconds),
                                 [] { return false; });
}

HANDLE CreateIoCompletionPort(HANDLE file, HANDLE existing_port, ULONG_PTR, DWORD) {
  if (file != INVALID_HANDLE_VALUE || existing_port != nullptr) {
    // Only fresh ports without files: nothing here performs real I/O.
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return static_cast<KernelObject*>(new CompletionPort());
}

BOOL PostQueuedCompletionStatus(HANDLE port, DWORD bytes, ULONG_PTR key, OVERLAPPED* overlapped) {
  auto* p = dynamic_cast<CompletionPort*>(FromHandle(port));
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  p->Post(Packet{bytes, key, overlapped});
  return TRUE;
}

BOOL GetQueuedCompletionStatus(HANDLE port, DWORD* bytes, ULONG_PTR* key, OVERLAPPED** overlapped,
                               DWORD milliseconds) {
  auto* p = dynamic_cast<CompletionPort*>(FromHandle(port));
  // Cleared before anything can fail, so the caller does not read an old pointer after a FALSE
  // return.
  if (overlapped) *overlapped = nullptr;
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Packet packet{};
  if (!p->Take(&packet, milliseconds)) {
    // An expired wait is reported through the last error, with WAIT_TIMEOUT as its code.
    SetLastError(WAIT_TIMEOUT);
    return FALSE;
  }
  if (bytes) *bytes = packet.bytes;
  if (key) *key = packet.key;
  if (overlapped) *overlapped = packet.overlapped;
  return TRUE;
}
