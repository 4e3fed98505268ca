#include "base/debugger.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace base {

bool BeingDebugged() {
  // Linux has no flag of its own for this: a tracer shows in /proc/self/status as a non-zero
  // "TracerPid". Plain syscalls only, so this stays usable while a fatal message is written.
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  ssize_t total = 0;
  while (total < static_cast<ssize_t>(sizeof(buffer)) - 1) {
    ssize_t n = read(fd, buffer + total, sizeof(buffer) - 1 - total);
    if (n <= 0) break;
    total += n;
  }
  close(fd);
  buffer[total] = '\0';
  const char* tracer = std::strstr(buffer, "TracerPid:");
  if (!tracer) return false;
  tracer += std::strlen("TracerPid:");
  while (*tracer == ' ' || *tracer == '\t') ++tracer;
  return *tracer != '\0' && *tracer != '0';
}

void BreakDebugger() {
  if (BeingDebugged()) {
    raise(SIGTRAP);
    return;
  }
  abort();
}

__attribute__((noinline)) void Alias(const void* var) { asm volatile("" : : "r"(var) : "memory"); }

}  // namespace base
