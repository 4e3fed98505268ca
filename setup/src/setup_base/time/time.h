// Time values of the runtime: TimeDelta (signed microseconds), TimeTicks (monotonic microseconds
// from the millisecond tick clock) and Time (microseconds since 1601-01-01 UTC).
#pragma once

#include <cstdint>

namespace obase {
inline namespace vokinst {

// A signed span of time. The arithmetic is plain 64-bit with no overflow check.
class TimeDelta {
 public:
  constexpr TimeDelta() = default;

  // The private constructor makes callers go through a factory that names the unit, so a bare
  // number cannot pass for a span.
  static constexpr TimeDelta FromMicroseconds(std::int64_t us) { return TimeDelta(us); }
  // Multiplies unchecked, so `ms` must stay within about 9.2e15 either way; for FromSeconds the
  // bound is about 9.2e12.
  static constexpr TimeDelta FromMilliseconds(std::int64_t ms) { return TimeDelta(ms * 1000); }
  static constexpr TimeDelta FromSeconds(std::int64_t s) { return TimeDelta(s * 1000000); }

  constexpr std::int64_t ToInternalValue() const { return delta_; }
  constexpr std::int64_t InMicroseconds() const { return delta_; }
  // Rounds toward zero: 1999 gives 1, -1999 gives -1, and 999 gives 0, so a short span can come
  // out as no milliseconds at all.
  constexpr std::int64_t InMilliseconds() const { return delta_ / 1000; }

  constexpr TimeDelta operator+(TimeDelta other) const { return TimeDelta(delta_ + other.delta_); }
  constexpr TimeDelta operator-(TimeDelta other) const { return TimeDelta(delta_ - other.delta_); }
  constexpr bool operator==(TimeDelta other) const { return delta_ == other.delta_; }
  constexpr bool operator!=(TimeDelta other) const { return delta_ != other.delta_; }
  constexpr bool operator<(TimeDelta other) const { return delta_ < other.delta_; }
  constexpr bool operator<=(TimeDelta other) const { return delta_ <= other.delta_; }
  constexpr bool operator>(TimeDelta other) const { return delta_ > other.delta_; }
  constexpr bool operator>=(TimeDelta other) const { return delta_ >= other.delta_; }

 private:
  constexpr explicit TimeDelta(std::int64_t us) : delta_(us) {}
  std::int64_t delta_ = 0;
};

// A point on the tick clock. Subtracting two points gives a TimeDelta and a delta moves a point,
// while adding two points does not compile. It has no fixed relation to Time.
class TimeTicks {
 public:
  constexpr TimeTicks() = default;

  // Milliseconds of timeGetTime with its 32-bit wraps summed up, in microseconds. Never decreases
  // as long as it is read at least once per wrap (49.7 days).
  static TimeTicks Now();
  // Takes a value in microseconds as ToInternalValue returns it, not a raw timeGetTime reading in
  // milliseconds.
  static constexpr TimeTicks FromInternalValue(std::int64_t us) { return TimeTicks(us); }

  // Zero, the default-constructed value, stands for "not set".
  constexpr bool is_null() const { return ticks_ == 0; }
  constexpr std::int64_t ToInternalValue() const { return ticks_; }

  constexpr TimeTicks operator+(TimeDelta d) const {
    return TimeTicks(ticks_ + d.ToInternalValue());
  }
  constexpr TimeTicks operator-(TimeDelta d) const {
    return TimeTicks(ticks_ - d.ToInternalValue());
  }
  // Negative when `other` is the later point: 5000 minus 7000 gives -2000 microseconds.
  constexpr TimeDelta operator-(TimeTicks other) const {
    return TimeDelta::FromMicroseconds(ticks_ - other.ticks_);
  }
  constexpr bool operator==(TimeTicks other) const { return ticks_ == other.ticks_; }
  constexpr bool operator!=(TimeTicks other) const { return ticks_ != other.ticks_; }
  constexpr bool operator<(TimeTicks other) const { return ticks_ < other.ticks_; }
  constexpr bool operator<=(TimeTicks other) const { return ticks_ <= other.ticks_; }
  constexpr bool operator>(TimeTicks other) const { return ticks_ > other.ticks_; }
  constexpr bool operator>=(TimeTicks other) const { return ticks_ >= other.ticks_; }

 private:
  constexpr explicit TimeTicks(std::int64_t us) : ticks_(us) {}
  std::int64_t ticks_ = 0;
};

// Wall-clock time. It can jump when the system clock is set, so intervals are better measured with
// TimeTicks.
class Time {
 public:
  // The fields have no initial values of their own; LocalExplode zeroes them before it tries any
  // conversion.
  struct Exploded {
    int year;
    int month;        // 1..12
    int day_of_week;  // 0 Sunday
    int day_of_month;
    int hour;
    int minute;
    int second;
    int millisecond;
  };

  constexpr Time() = default;
  static Time Now();
  static constexpr Time FromInternalValue(std::int64_t us) { return Time(us); }
  constexpr std::int64_t ToInternalValue() const { return us_; }

  // Local time fields; all zero when a conversion fails.
  void LocalExplode(Exploded* exploded) const;

 private:
  constexpr explicit Time(std::int64_t us) : us_(us) {}
  // Zero is the same starting point as FILETIME's, so converting between the two is only a factor
  // of ten, with no offset.
  std::int64_t us_ = 0;
};

}  // namespace vokinst
}  // namespace obase
