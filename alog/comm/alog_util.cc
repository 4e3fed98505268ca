/*
 * Supplies the log writer's bounded formatting, its process and thread identifiers and its clocks.
 * The identifiers are cached because they are needed for log lines again and again, and a handler
 * registered at load forgets the process and calling thread's values after a fork. Each clock goes
 * through a replaceable pointer and falls back to the system clock when that is null.
 */
#include "alog_util.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int64_t> g_main_tid{0};
std::atomic<int64_t> g_pid{0};
thread_local int64_t t_tid = 0;
std::atomic<ALogWallClock> g_wall_clock{nullptr};
std::atomic<ALogTickClock> g_tick_clock{nullptr};

// The cached identifiers are stale in a forked child: forget them there.
void ForgetIdentifiersAfterFork() {
  g_pid.store(0, std::memory_order_relaxed);
  // Only the forking thread lives on in the child, so clearing its own copy is enough.
  t_tid = 0;
}

__attribute__((constructor)) void CaptureMainThread() {
  g_main_tid.store(static_cast<int64_t>(syscall(SYS_gettid)), std::memory_order_relaxed);
  pthread_atfork(nullptr, nullptr, ForgetIdentifiersAfterFork);
}

ALogWallTime RealWallTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  ALogWallTime t{static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec / 1000)};
  if (t.sec < 0) t.sec = 0;
  return t;
}

uint64_t RealTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // For example, 12 s and 345678901 ns give 12000 + 345 = 12345 ms.
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

}  // namespace

size_t alog_vsnprintf(char* buffer, size_t size, const char* pattern, va_list args) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  if (!pattern) return 0;
  const int n = std::vsnprintf(buffer, size, pattern, args);
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // vsnprintf returns the length the whole text would have had. With size 16 and a text of 20
  // characters it returns 20, while the buffer holds 15 and the terminator, so 15 is reported.
  return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

size_t alog_snprintf(char* buffer, size_t size, const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  const size_t n = alog_vsnprintf(buffer, size, pattern, args);
  va_end(args);
  return n;
}

FILE* alog_fopen_utf8(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  return std::fopen(path, mode);
}

int64_t alog_pid() {
  int64_t pid = g_pid.load(std::memory_order_relaxed);
  // Threads that meet here on first use store the same value, so relaxed ordering is enough.
  if (pid == 0) {
    pid = static_cast<int64_t>(getpid());
    g_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

int64_t alog_tid() {
  if (t_tid == 0) t_tid = static_cast<int64_t>(syscall(SYS_gettid));
  return t_tid;
}

int64_t alog_main_tid() { return g_main_tid.load(std::memory_order_relaxed); }

uint64_t alog_tick_count() {
  ALogTickClock tick = g_tick_clock.load(std::memory_order_acquire);
  return tick ? tick() : RealTickCount();
}

ALogWallTime alog_wall_time() {
  ALogWallClock wall = g_wall_clock.load(std::memory_order_acquire);
  return wall ? wall() : RealWallTime();
}

void alog_set_clocks_for_testing(ALogWallClock wall, ALogTickClock tick) {
  g_wall_clock.store(wall, std::memory_order_release);
  g_tick_clock.store(tick, std::memory_order_release);
}
