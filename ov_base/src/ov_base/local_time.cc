/*
 * Converts between epoch milliseconds and calendar fields in the host's time zone. The C library
 * handles whole seconds; the milliseconds are split off before the conversion and added back
 * afterwards.
 */
#include "ov_base/local_time.h"

#include <time.h>

namespace ov_base {

LocalTime LocalTimeFromEpochMs(int64_t epoch_ms) {
  const time_t seconds = static_cast<time_t>(epoch_ms / 1000);
  struct tm parts {};
  localtime_r(&seconds, &parts);
  LocalTime local;
  // For 1500, the seconds above are 1 and this is 500.
  local.milliseconds = static_cast<int>(epoch_ms % 1000);
  local.second = parts.tm_sec;
  local.minute = parts.tm_min;
  local.hour = parts.tm_hour;
  local.day = parts.tm_mday;
  // struct tm counts months from 0 and years from 1900; ToEpochMs reverses both shifts.
  local.month = parts.tm_mon + 1;
  local.year = parts.tm_year + 1900;
  local.day_of_week = parts.tm_wday;
  local.day_of_year = parts.tm_yday;
  local.daylight_saving = parts.tm_isdst;
  return local;
}

LocalTime GetLocalTimeMs() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return LocalTimeFromEpochMs(static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

uint64_t LocalTime::ToEpochMs() const {
  struct tm parts {};
  parts.tm_sec = second;
  parts.tm_min = minute;
  parts.tm_hour = hour;
  parts.tm_mday = day;
  parts.tm_mon = month - 1;
  parts.tm_year = year - 1900;
  // The recorded flag makes the round trip exact across a daylight-saving change.
  parts.tm_isdst = daylight_saving;
  // mktime works from the date, time and daylight-saving flag; it ignores the weekday and day of
  // the year, so they are not copied.
  const time_t seconds = mktime(&parts);
  return static_cast<uint64_t>(seconds) * 1000 + static_cast<uint64_t>(milliseconds);
}

}  // namespace ov_base
