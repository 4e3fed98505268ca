// An event other threads signal; waits follow the shared clock of the Win32 stand-in.
#pragma once

#include "setup_base/time/time.h"
#include "winshim/windows.h"

namespace obase {
inline namespace vokinst {

class WaitableEvent {
 public:
  WaitableEvent(bool manual_reset, bool initially_signaled);
  ~WaitableEvent();
  WaitableEvent(const WaitableEvent&) = delete;
  WaitableEvent& operator=(const WaitableEvent&) = delete;

  void Signal();
  void Reset();
  // Waits without limit.
  void Wait();
  // Waits up to `milliseconds`; true when signalled.
  bool TimedWait(DWORD milliseconds);

 private:
  HANDLE handle_;
};

}  // namespace vokinst
}  // namespace obase
