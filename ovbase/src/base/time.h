#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "base/lock.h"

namespace base {

// A Windows-epoch file time: 100 ns units since 1601-01-01 UTC, in two 32-bit halves.
struct FileTime {
  uint32_t low_date_time;
  uint32_t high_date_time;
};

namespace time_internal {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinusInfinity = -kMax;

// 64-bit addition that saturates at +INT64_MAX and -INT64_MAX (INT64_MIN is never produced).
int64_t SaturatedAdd(int64_t a, int64_t b);
int64_t SaturatedSub(int64_t a, int64_t b);

}  // namespace time_internal

// A span of time in microseconds. Max stands for +infinity, -Max for -infinity.
class TimeDelta {
 public:
  constexpr TimeDelta() : delta_(0) {}

  static TimeDelta FromDays(int64_t days);
  static TimeDelta FromHours(int64_t hours);
  static TimeDelta FromMinutes(int64_t minutes);
  static TimeDelta FromSeconds(int64_t seconds);
  static TimeDelta FromMilliseconds(int64_t ms);
  static constexpr TimeDelta FromMicroseconds(int64_t us) { return TimeDelta(us); }
  static TimeDelta FromSecondsD(double seconds);
  static TimeDelta FromMillisecondsD(double ms);
  static constexpr TimeDelta Max() { return TimeDelta(time_internal::kMax); }
  static constexpr TimeDelta FromInternalValue(int64_t delta) { return TimeDelta(delta); }

  constexpr int64_t ToInternalValue() const { return delta_; }
  constexpr bool is_zero() const { return delta_ == 0; }
  constexpr bool is_max() const { return delta_ == time_internal::kMax; }

  int64_t InDays() const;
  int64_t InHours() const;
  int64_t InMinutes() const;
  int64_t InSeconds() const;
  double InSecondsF() const;
  // Truncated toward zero; Max gives INT64_MAX.
  int64_t InMilliseconds() const;
  // Rounded away from zero toward the next whole millisecond for positive spans.
  int64_t InMillisecondsRoundedUp() const;
  // Max gives +infinity.
  double InMillisecondsF() const;
  int64_t InMicroseconds() const { return delta_; }

  TimeDelta operator+(TimeDelta other) const {
    return TimeDelta(time_internal::SaturatedAdd(delta_, other.delta_));
  }
  TimeDelta operator-(TimeDelta other) const {
    return TimeDelta(time_internal::SaturatedSub(delta_, other.delta_));
  }
  TimeDelta& operator+=(TimeDelta other) { return *this = *this + other; }
  TimeDelta& operator-=(TimeDelta other) { return *this = *this - other; }
  TimeDelta operator-() const { return TimeDelta(-delta_); }

  constexpr bool operator==(TimeDelta other) const { return delta_ == other.delta_; }
  constexpr bool operator!=(TimeDelta other) const { return delta_ != other.delta_; }
  constexpr bool operator<(TimeDelta other) const { return delta_ < other.delta_; }
  constexpr bool operator<=(TimeDelta other) const { return delta_ <= other.delta_; }
  constexpr bool operator>(TimeDelta other) const { return delta_ > other.delta_; }
  constexpr bool operator>=(TimeDelta other) const { return delta_ >= other.delta_; }

 private:
  constexpr explicit TimeDelta(int64_t delta) : delta_(delta) {}
  int64_t delta_;
};

// Wall-clock time: microseconds since 1601-01-01 00:00:00 UTC. 0 is the null time.
class Time {
 public:
  static constexpr int64_t kMicrosecondsPerMillisecond = 1000;
  static constexpr int64_t kMicrosecondsPerSecond = 1000000;
  // Microseconds between 1601-01-01 and 1970-01-01.
  static constexpr int64_t kTimeTToMicrosecondsOffset = INT64_C(11644473600000000);

  // The broken-down form. An all-zero record means the conversion failed.
  struct Exploded {
    int year;
    int month;         // 1-12
    int day_of_week;   // 0 = Sunday
    int day_of_month;  // 1-31
    int hour;
    int minute;
    int second;
    int millisecond;
  };

  constexpr Time() : us_(0) {}

  static Time Now();
  // Resynchronises the wall clock and returns the fresh system time.
  static Time NowFromSystemTime();
  static Time FromFileTime(FileTime ft);
  static constexpr Time UnixEpoch() { return Time(kTimeTToMicrosecondsOffset); }
  static constexpr Time Max() { return Time(time_internal::kMax); }
  static constexpr Time FromInternalValue(int64_t us) { return Time(us); }

  // Counts the callers that want a fine system timer period; the period is held while the count
  // is above zero. Always returns false.
  static bool ActivateHighResolutionTimer(bool activating);
  static bool IsHighResolutionTimerInUse();

  FileTime ToFileTime() const;
  // Unix milliseconds (may be negative before 1970).
  int64_t ToJavaTime() const;

  void Explode(bool is_local, Exploded* exploded) const;
  void UTCExplode(Exploded* exploded) const { Explode(false, exploded); }
  void LocalExplode(Exploded* exploded) const { Explode(true, exploded); }

  constexpr bool is_null() const { return us_ == 0; }
  constexpr bool is_max() const { return us_ == time_internal::kMax; }
  constexpr int64_t ToInternalValue() const { return us_; }

  Time operator+(TimeDelta d) const {
    return Time(time_internal::SaturatedAdd(us_, d.InMicroseconds()));
  }
  Time operator-(TimeDelta d) const {
    return Time(time_internal::SaturatedSub(us_, d.InMicroseconds()));
  }
  TimeDelta operator-(Time other) const {
    return TimeDelta::FromMicroseconds(time_internal::SaturatedSub(us_, other.us_));
  }
  Time& operator+=(TimeDelta d) { return *this = *this + d; }
  Time& operator-=(TimeDelta d) { return *this = *this - d; }
  constexpr bool operator==(Time other) const { return us_ == other.us_; }
  constexpr bool operator!=(Time other) const { return us_ != other.us_; }
  constexpr bool operator<(Time other) const { return us_ < other.us_; }
  constexpr bool operator<=(Time other) const { return us_ <= other.us_; }
  constexpr bool operator>(Time other) const { return us_ > other.us_; }
  constexpr bool operator>=(Time other) const { return us_ >= other.us_; }

 private:
  constexpr explicit Time(int64_t us) : us_(us) {}
  int64_t us_;
};

// Monotonic time in microseconds since an arbitrary origin. 0 is the null value.
class TimeTicks {
 public:
  constexpr TimeTicks() : us_(0) {}

  static TimeTicks Now();
  static constexpr TimeTicks FromInternalValue(int64_t us) { return TimeTicks(us); }

  constexpr bool is_null() const { return us_ == 0; }
  constexpr int64_t ToInternalValue() const { return us_; }

  TimeTicks operator+(TimeDelta d) const {
    return TimeTicks(time_internal::SaturatedAdd(us_, d.InMicroseconds()));
  }
  TimeTicks operator-(TimeDelta d) const {
    return TimeTicks(time_internal::SaturatedSub(us_, d.InMicroseconds()));
  }
  // A plain difference.
  TimeDelta operator-(TimeTicks other) const {
    return TimeDelta::FromMicroseconds(us_ - other.us_);
  }
  TimeTicks& operator+=(TimeDelta d) { return *this = *this + d; }
  TimeTicks& operator-=(TimeDelta d) { return *this = *this - d; }
  constexpr bool operator==(TimeTicks other) const { return us_ == other.us_; }
  constexpr bool operator!=(TimeTicks other) const { return us_ != other.us_; }
  constexpr bool operator<(TimeTicks other) const { return us_ < other.us_; }
  constexpr bool operator<=(TimeTicks other) const { return us_ <= other.us_; }
  constexpr bool operator>(TimeTicks other) const { return us_ > other.us_; }
  constexpr bool operator>=(TimeTicks other) const { return us_ >= other.us_; }

 private:
  constexpr explicit TimeTicks(int64_t us) : us_(us) {}
  int64_t us_;
};

// CPU time consumed by the calling thread, in microseconds.
class ThreadTicks {
 public:
  constexpr ThreadTicks() : us_(0) {}

  static bool IsSupported();
  // Meaningful only when IsSupported() is true.
  static ThreadTicks Now();
  static constexpr ThreadTicks FromInternalValue(int64_t us) { return ThreadTicks(us); }

  constexpr bool is_null() const { return us_ == 0; }
  constexpr int64_t ToInternalValue() const { return us_; }
  TimeDelta operator-(ThreadTicks other) const {
    return TimeDelta::FromMicroseconds(us_ - other.us_);
  }

 private:
  constexpr explicit ThreadTicks(int64_t us) : us_(us) {}
  int64_t us_;
};

// The task-tracking clock: 32-bit milliseconds of the tick clock. 0 is the null time.
class TrackedTime {
 public:
  constexpr TrackedTime() : ms_(0) {}
  // Milliseconds of the tick value, keeping the low 32 bits.
  explicit TrackedTime(TimeTicks ticks);

  static TrackedTime Now();
  static constexpr TrackedTime FromMilliseconds(int32_t ms) { return TrackedTime(ms, 0); }

  constexpr bool is_null() const { return ms_ == 0; }
  constexpr int32_t ToMilliseconds() const { return ms_; }
  // A plain 32-bit subtraction, in milliseconds.
  int32_t operator-(TrackedTime other) const {
    return static_cast<int32_t>(static_cast<uint32_t>(ms_) - static_cast<uint32_t>(other.ms_));
  }
  constexpr bool operator==(TrackedTime other) const { return ms_ == other.ms_; }

 private:
  constexpr TrackedTime(int32_t ms, int) : ms_(ms) {}
  int32_t ms_;
};

namespace time_internal {

// The Windows clock-choice rule: the 32-bit millisecond tick count is used when the counter
// frequency is unusable, the time-stamp counter is not invariant, or the processor is an
// "AuthenticAMD" one whose base family field is 15.
bool UseTickCountClock(int64_t counter_frequency, const std::string& cpu_vendor, int base_family,
                       bool invariant_tsc);

// Converts a counter reading to microseconds without overflow for large readings.
int64_t CounterToMicroseconds(int64_t value, int64_t frequency);

// A 32-bit millisecond counter made monotonic across its wrap-around.
class TickCountClock {
 public:
  using Source = uint32_t (*)();
  explicit TickCountClock(Source source);

  TimeTicks Now();

 private:
  Lock lock_;
  Source source_;
  uint32_t last_seen_ = 0;
  int64_t rollover_ms_ = 0;
};

// A wall clock that advances at the tick clock's rate and resynchronises with the system time
// when more than 60000 ms of ticks have passed since the last synchronisation.
class WallClock {
 public:
  using TicksSource = TimeTicks (*)();
  // Microseconds since 1601-01-01 UTC.
  using SystemTimeSource = int64_t (*)();
  WallClock(TicksSource ticks, SystemTimeSource system_time);

  Time Now();
  Time NowFromSystemTime();

 private:
  // Caller holds lock_.
  void Synchronize();

  Lock lock_;
  TicksSource ticks_;
  SystemTimeSource system_time_;
  int64_t initial_time_ = 0;
  int64_t initial_ticks_ = 0;
};

// The processor facts the clock choice reads (CPUID).
struct CpuClockInfo {
  std::string vendor;
  int base_family = 0;
  bool invariant_tsc = false;
};
CpuClockInfo ReadCpuClockInfo();

// Microseconds since 1601-01-01 UTC from the system's real-time clock.
int64_t SystemTimeMicroseconds();

// Replaces the monotonic clock behind TimeTicks::Now (null restores the real one), so timer and
// loop behaviour can be driven without waiting.
using TicksNowFunction = TimeTicks (*)();
void SetTicksNowForTesting(TicksNowFunction now);

}  // namespace time_internal

}  // namespace base
