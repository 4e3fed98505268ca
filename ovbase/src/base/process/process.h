#pragma once

#include <sys/types.h>

#include "base/win/scoped_handle.h"

namespace base {

using ProcessId = pid_t;

// A process: the current one, or one held by a process descriptor (pidfd).
class Process {
 public:
  // Takes ownership of `handle` (a pidfd; -1 for none).
  explicit Process(win::Handle handle = win::kInvalidHandle);
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  ~Process();

  static Process Current();

  bool IsValid() const { return is_current_process_ || process_.IsValid(); }
  // The process id; 0 when it cannot be told.
  ProcessId Pid() const;
  void Close();

 private:
  bool is_current_process_ = false;
  win::ScopedHandle process_;
};

// The process id behind a process descriptor; 0 when it cannot be told.
ProcessId GetProcId(win::Handle process);

}  // namespace base
