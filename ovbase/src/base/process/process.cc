/*
 * Represents a process by a flag or an owned descriptor and finds its id, through getpid or the
 * descriptor's entry in /proc. The flag takes precedence over the descriptor.
 */
#include "base/process/process.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace base {

Process::Process(win::Handle handle) : process_(handle) {}

Process::Process(Process&& other) noexcept
    : is_current_process_(other.is_current_process_), process_(std::move(other.process_)) {
  // Moving a bool only copies it; without this reset the source would still claim to be the
  // current process.
  other.is_current_process_ = false;
}

Process& Process::operator=(Process&& other) noexcept {
  is_current_process_ = other.is_current_process_;
  process_ = std::move(other.process_);
  other.is_current_process_ = false;
  return *this;
}

Process::~Process() = default;

Process Process::Current() {
  Process process;
  process.is_current_process_ = true;
  return process;
}

ProcessId Process::Pid() const {
  if (is_current_process_) return getpid();
  return GetProcId(process_.Get());
}

void Process::Close() {
  is_current_process_ = false;
  process_.Close();
}

ProcessId GetProcId(win::Handle process) {
  if (!win::IsValidHandle(process)) return 0;
  // A pidfd's process id is listed in its fdinfo as "Pid:".
  std::string path = "/proc/self/fdinfo/" + std::to_string(process);
  FILE* file = fopen(path.c_str(), "re");
  if (!file) return 0;
  char line[256];
  ProcessId pid = 0;
  while (fgets(line, sizeof(line), file)) {
    // Matching from the start of the line skips "NSpid:", which also contains a pid.
    if (std::strncmp(line, "Pid:", 4) == 0) {
      pid = static_cast<ProcessId>(std::atoi(line + 4));
      break;
    }
  }
  fclose(file);
  // The kernel reports -1 for a process that has already been reaped; that becomes 0 too.
  return pid > 0 ? pid : 0;
}

}  // namespace base
