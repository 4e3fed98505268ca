#pragma once

#include <cstdint>

namespace ov_base {

// Broken-down local time with milliseconds.
struct LocalTime {
  int milliseconds = 0;
  int second = 0;
  int minute = 0;
  int hour = 0;
  int day = 0;
  int month = 0;  // 1..12
  int year = 0;   // e.g. 2024
  int day_of_week = 0;
  int day_of_year = 0;
  int daylight_saving = 0;

  // Milliseconds since 1970.
  uint64_t ToEpochMs() const;
};

LocalTime GetLocalTimeMs();
// The same split for a given count of milliseconds since 1970.
LocalTime LocalTimeFromEpochMs(int64_t epoch_ms);

}  // namespace ov_base
