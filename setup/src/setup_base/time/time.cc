/*
 * Reads the system clocks into the microsecond types. TimeTicks::Now widens a 32-bit millisecond
 * counter using shared state under a mutex; Time converts between 100-nanosecond file-time ticks
 * and microseconds, and splits a value into calendar fields.
 */
#include "setup_base/time/time.h"

#include <mutex>

#include "winshim/windows.h"

namespace obase {
inline namespace vokinst {
namespace {

// Shared by every thread: the roll-over sum must see each reading in order.
std::mutex g_ticks_mutex;
DWORD g_last_reading = 0;
std::int64_t g_rollover = 0;

}  // namespace

TimeTicks TimeTicks::Now() {
  std::lock_guard<std::mutex> lock(g_ticks_mutex);
  DWORD reading = timeGetTime();
  // A reading below the last one means the counter has wrapped. After 4294967295 a reading of 5
  // adds 4294967296, so the sum carries on at 4294967301 ms.
  if (reading < g_last_reading) g_rollover += std::int64_t{1} << 32;
  g_last_reading = reading;
  return TimeTicks((static_cast<std::int64_t>(reading) + g_rollover) * 1000);
}

Time Time::Now() {
  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return Time(static_cast<std::int64_t>(ticks / 10));
}

void Time::LocalExplode(Exploded* exploded) const {
  *exploded = Exploded{};
  // A negative us_ turns into a huge unsigned count here, which is why the test below looks at us_
  // before converting.
  std::uint64_t ticks = static_cast<std::uint64_t>(us_) * 10;
  FILETIME utc{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
  FILETIME local{};
  SYSTEMTIME st{};
  if (us_ < 0 || !FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st))
    return;
  exploded->year = st.wYear;
  exploded->month = st.wMonth;
  exploded->day_of_week = st.wDayOfWeek;
  exploded->day_of_month = st.wDay;
  exploded->hour = st.wHour;
  exploded->minute = st.wMinute;
  exploded->second = st.wSecond;
  exploded->millisecond = st.wMilliseconds;
}

}  // namespace vokinst
}  // namespace obase
