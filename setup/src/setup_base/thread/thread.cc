/*
 * Starts one operating-system thread on the virtual Run and joins it in Close, which the
 * destructor also calls. The handle tells whether there is a thread to close; the atomic id tells
 * Close whether it was called from that very thread.
 */
#include "setup_base/thread/thread.h"

#include "setup_base/log/log.h"

namespace obase {
inline namespace vokinst {
namespace {

int SystemPriority(int priority) {
  switch (priority) {
    case 1:
      return THREAD_PRIORITY_LOWEST;
    case 2:
      return THREAD_PRIORITY_BELOW_NORMAL;
    case 3:
      return THREAD_PRIORITY_HIGHEST;
    case 4:
      return THREAD_PRIORITY_TIME_CRITICAL;
    default:
      return THREAD_PRIORITY_BELOW_NORMAL;
  }
}

}  // namespace

Thread::~Thread() { Close(); }

bool Thread::Create() {
  unsigned id = 0;
  std::uintptr_t handle = _beginthreadex(nullptr, 0, &Thread::ThreadMain, this, 0, &id);
  // _beginthreadex reports failure with 0; 1 is treated as a failure too, and the object is left
  // as if never started.
  if (handle == 0 || handle == 1) {
    thread_handle_ = nullptr;
    thread_id_.store(0);
    return false;
  }
  thread_handle_ = reinterpret_cast<HANDLE>(handle);
  thread_id_.store(id);
  // The thread is already started by now, so the first part of Run may execute at the default
  // priority.
  if (thread_priority_ > 0) SetThreadPriority(thread_handle_, SystemPriority(thread_priority_));
  return true;
}

unsigned Thread::ThreadMain(void* arg) {
  static_cast<Thread*>(arg)->Run();
  return 0;
}

void Thread::Close() {
  if (!thread_handle_) return;
  if (thread_id_.load() == GetCurrentThreadId()) {
    // Stopped from its own thread: it would wait for itself. It ends on its own.
  } else if (WaitForSingleObject(thread_handle_, INFINITE) != WAIT_OBJECT_0) {
    Log_Impl::GetInstance()->WriteV(LV_ERR, __FILE__, __LINE__, "%s",
                                    "Waiting for a thread failed; it is left to finish on its own");
  }
  // Closing the handle does not end the thread, so this also fits the cases where it was not
  // waited for.
  CloseHandle(thread_handle_);
  thread_handle_ = nullptr;
  thread_id_.store(0);
}

}  // namespace vokinst
}  // namespace obase
