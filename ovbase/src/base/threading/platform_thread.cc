#include "base/threading/platform_thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/logging.h"
#include "base/threading/thread_name_registry.h"
#include "base/tracked_objects.h"

namespace base {

namespace {

struct ThreadParams {
  PlatformThread::Delegate* delegate;
  ThreadPriority priority;
};

// Only lowering is possible without privileges; a refused change is ignored, as on the system
// this runtime was designed for.
void ApplyPriority(ThreadPriority priority) {
  int nice_value;
  switch (priority) {
    case ThreadPriority::BACKGROUND:
      nice_value = 10;
      break;
    case ThreadPriority::DISPLAY:
      nice_value = -8;
      break;
    case ThreadPriority::REALTIME_AUDIO:
      nice_value = -10;
      break;
    case ThreadPriority::NORMAL:
    default:
      return;
  }
  setpriority(PRIO_PROCESS, static_cast<id_t>(PlatformThread::CurrentId()), nice_value);
}

void* ThreadFunc(void* raw_params) {
  ThreadParams* params = static_cast<ThreadParams*>(raw_params);
  PlatformThread::Delegate* delegate = params->delegate;
  ApplyPriority(params->priority);
  delete params;
  // The pthread handle of a running thread is its identity here; it is registered with the
  // name registry for the thread's lifetime.
  PlatformThreadId id = PlatformThread::CurrentId();
  uintptr_t handle = static_cast<uintptr_t>(pthread_self());
  ThreadNameRegistry::GetInstance()->RegisterThread(handle, id);
  delegate->ThreadMain();
  ThreadNameRegistry::GetInstance()->RemoveName(handle, id);
  return nullptr;
}

}  // namespace

bool PlatformThread::CreateWithPriority(size_t stack_size, Delegate* delegate,
                                        PlatformThreadHandle* thread_handle,
                                        ThreadPriority priority) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (!thread_handle) pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stack_size > 0) pthread_attr_setstacksize(&attributes, stack_size);
  ThreadParams* params = new ThreadParams{delegate, priority};
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, &ThreadFunc, params);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    delete params;
    return false;
  }
  if (thread_handle) *thread_handle = PlatformThreadHandle(thread);
  return true;
}

void PlatformThread::Join(PlatformThreadHandle thread_handle) {
  // A wait that fails is not recoverable.
  if (pthread_join(thread_handle.platform_handle(), nullptr) != 0) CHECK(false);
}

void PlatformThread::SetName(const std::string& name) {
  ThreadNameRegistry::GetInstance()->SetName(CurrentId(), name);
  if (name != "BrokerEvent") tracked_objects::ThreadData::InitializeNamedThread(name);
  // The system keeps at most 15 bytes; the registry keeps the whole name. There is no debugger
  // naming exception to raise here.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

const char* PlatformThread::GetName() {
  return ThreadNameRegistry::GetInstance()->GetName(CurrentId());
}

PlatformThreadId PlatformThread::CurrentId() {
  return static_cast<PlatformThreadId>(syscall(SYS_gettid));
}

void PlatformThread::YieldCurrentThread() { sched_yield(); }

}  // namespace base
