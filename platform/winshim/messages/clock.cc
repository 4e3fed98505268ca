/*
 * Supplies the nanosecond clock behind ticks, performance counts and wait deadlines, and converts
 * FILETIME values. NowNs chooses between the steady clock and a manually advanced value, so
 * switching modes moves the tick functions and deadlines together. GetSystemTimeAsFileTime reads
 * the system's real-time clock instead and ignores manual mode. The two FILETIME converters work
 * on a 64-bit count of 100-ns units and refuse times before 1970.
 */
#include "clock.h"

#include <atomic>
#include <ctime>

#include "winshim/mmsystem.h"
#include "winshim/test.h"
#include "winshim/windows.h"

namespace winshim {
namespace internal {
namespace {

std::atomic<bool> g_manual{false};
std::atomic<std::uint64_t> g_manual_ns{0};
// Shifts only the millisecond tick; deadlines and the performance counter ignore it.
std::atomic<DWORD> g_tick_offset{0};

std::uint64_t RealNs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

std::uint64_t NowNs() { return g_manual.load() ? g_manual_ns.load() : RealNs(); }

bool ManualClock() { return g_manual.load(); }

std::uint64_t DeadlineAfter(DWORD milliseconds) {
  if (milliseconds == INFINITE) return kNoDeadline;
  // Widened before multiplying: 5000 ms is 5,000,000,000 ns, which does not fit in 32 bits.
  return NowNs() + static_cast<std::uint64_t>(milliseconds) * 1000000u;
}

std::uint64_t MillisecondsUntil(std::uint64_t deadline) {
  std::uint64_t now = NowNs();
  if (deadline <= now) return 0;
  // Rounding up keeps a wait from ending early: 1 ns left gives 1 ms, where truncation would give
  // 0 and make the caller spin.
  return (deadline - now + 999999u) / 1000000u;
}

}  // namespace internal

namespace test {

void SetManualClock(bool manual) {
  // Seeded before the flag is raised, so manual time continues from the real clock and no reader
  // sees an old value.
  if (manual) internal::g_manual_ns.store(internal::RealNs());
  internal::g_manual.store(manual);
}

bool IsManualClock() { return internal::g_manual.load(); }

void AdvanceClock(std::uint64_t milliseconds) {
  // Wakes nobody: waiters notice the new time when their current slice ends.
  internal::g_manual_ns.fetch_add(milliseconds * 1000000u);
}

void SetTickOffset(DWORD offset) { internal::g_tick_offset.store(offset); }

}  // namespace test
}  // namespace winshim

DWORD timeGetTime() {
  std::uint64_t ms = winshim::internal::NowNs() / 1000000u;
  // Wraps modulo 2^32: an offset of 0xFFFFFFFF at 1 ms yields 0.
  return static_cast<DWORD>(ms) + winshim::internal::g_tick_offset.load();
}

DWORD GetTickCount() { return timeGetTime(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FALSE;
  count->QuadPart = static_cast<LONGLONG>(winshim::internal::NowNs());
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  frequency->QuadPart = 1000000000;
  return TRUE;
}

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kEpochDelta = 11644473600ull * 10000000ull;

std::uint64_t ToU64(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

FILETIME FromU64(std::uint64_t v) {
  return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}

}  // namespace

void GetSystemTimeAsFileTime(FILETIME* time) {
  if (!time) return;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::uint64_t v = static_cast<std::uint64_t>(ts.tv_sec) * 10000000ull +
                    static_cast<std::uint64_t>(ts.tv_nsec) / 100u + kEpochDelta;
  *time = FromU64(v);
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
  if (!utc || !local) return FALSE;
  std::uint64_t v = ToU64(*utc);
  if (v < kEpochDelta) return FALSE;
  time_t seconds = static_cast<time_t>((v - kEpochDelta) / 10000000ull);
  tm parts{};
  if (!localtime_r(&seconds, &parts)) return FALSE;
  // tm_gmtoff is in seconds for that very instant, so daylight saving is included; one hour east
  // adds 36,000,000,000 units.
  std::int64_t shifted = static_cast<std::int64_t>(v) + parts.tm_gmtoff * 10000000ll;
  if (shifted < 0) return FALSE;
  *local = FromU64(static_cast<std::uint64_t>(shifted));
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* system_time) {
  if (!time || !system_time) return FALSE;
  std::uint64_t v = ToU64(*time);
  if (v < kEpochDelta) return FALSE;
  std::uint64_t since_unix = v - kEpochDelta;
  time_t seconds = static_cast<time_t>(since_unix / 10000000ull);
  tm parts{};
  if (!gmtime_r(&seconds, &parts)) return FALSE;
  system_time->wYear = static_cast<WORD>(parts.tm_year + 1900);
  system_time->wMonth = static_cast<WORD>(parts.tm_mon + 1);
  system_time->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
  system_time->wDay = static_cast<WORD>(parts.tm_mday);
  system_time->wHour = static_cast<WORD>(parts.tm_hour);
  system_time->wMinute = static_cast<WORD>(parts.tm_min);
  system_time->wSecond = static_cast<WORD>(parts.tm_sec);
  // 12,345,678 units are 1234 whole milliseconds, which leaves 234 here.
  system_time->wMilliseconds = static_cast<WORD>((since_unix / 10000u) % 1000u);
  return TRUE;
}
