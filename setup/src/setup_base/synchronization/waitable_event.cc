/*
 * Wraps one unnamed Win32 event handle, created in the constructor and closed in the destructor,
 * so no thread may still be waiting when the object goes away.
 */
#include "setup_base/synchronization/waitable_event.h"

namespace obase {
inline namespace vokinst {

WaitableEvent::WaitableEvent(bool manual_reset, bool initially_signaled)
    : handle_(CreateEventW(nullptr, manual_reset, initially_signaled, nullptr)) {}

WaitableEvent::~WaitableEvent() { CloseHandle(handle_); }

void WaitableEvent::Signal() { SetEvent(handle_); }

void WaitableEvent::Reset() { ResetEvent(handle_); }

void WaitableEvent::Wait() { WaitForSingleObject(handle_, INFINITE); }

bool WaitableEvent::TimedWait(DWORD milliseconds) {
  // A timeout and a failed wait both give false.
  return WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0;
}

}  // namespace vokinst
}  // namespace obase
