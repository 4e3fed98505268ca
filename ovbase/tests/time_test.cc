/*
 * Checks the time types at their limits and the clocks behind them. Arithmetic and conversion
 * tests compare fixed values, many of them from tables. The rollover and wall-clock tests replace
 * the real sources with functions that return global variables, so a wrap or a jump of the system
 * clock can be staged without waiting; the globals are set before the first read. Tests on real
 * clocks check bounds and direction rather than exact values.
 */
#include "base/time.h"

#include <time.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "gtest/gtest.h"

namespace base {
namespace {

// Plus infinity is this value and minus infinity its negation, not the int64 minimum, so negating
// a saturated delta cannot overflow.
constexpr int64_t kMaxMicroseconds = std::numeric_limits<int64_t>::max();

TEST(TimeDeltaTest, SaturatesAtPlusAndMinusInfinity) {
  TimeDelta one = TimeDelta::FromMicroseconds(1);
  EXPECT_EQ(kMaxMicroseconds, (TimeDelta::Max() + one).InMicroseconds());
  // The exact result would still fit in int64 as its minimum, yet it is held at the negated
  // maximum.
  EXPECT_EQ(-kMaxMicroseconds,
            (TimeDelta::FromMicroseconds(-kMaxMicroseconds) - one).InMicroseconds());
  EXPECT_EQ(-kMaxMicroseconds, (TimeDelta::FromMicroseconds(-kMaxMicroseconds) +
                                TimeDelta::FromMicroseconds(-kMaxMicroseconds))
                                   .InMicroseconds());
  EXPECT_EQ(kMaxMicroseconds, (TimeDelta::FromMicroseconds(-1) -
                               TimeDelta::FromMicroseconds(-kMaxMicroseconds) + TimeDelta::Max())
                                  .InMicroseconds());
  EXPECT_EQ(kMaxMicroseconds,
            (TimeDelta::FromMicroseconds(1) - TimeDelta::FromMicroseconds(-kMaxMicroseconds))
                .InMicroseconds());
}

TEST(TimeDeltaTest, FromMillisecondsSaturates) {
  // 9223372036854775 ms times 1000 is still below the int64 maximum of 9223372036854775807; one
  // millisecond more would pass it and saturates, and likewise on the negative side.
  struct Case {
    int64_t ms;
    int64_t expected_us;
  } cases[] = {
      {9223372036854775, INT64_C(9223372036854775000)},
      {9223372036854776, kMaxMicroseconds},
      {kMaxMicroseconds, kMaxMicroseconds},
      {-9223372036854775, INT64_C(-9223372036854775000)},
      {-9223372036854776, -kMaxMicroseconds},
      {0, 0},
      {-3, -3000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected_us, TimeDelta::FromMilliseconds(c.ms).InMicroseconds()) << c.ms;
  }
}

TEST(TimeDeltaTest, MillisecondConversions) {
  // Truncation is toward zero: -1.5 ms becomes -1, not -2.
  EXPECT_EQ(-1, TimeDelta::FromMicroseconds(-1500).InMilliseconds());
  EXPECT_EQ(1, TimeDelta::FromMicroseconds(1999).InMilliseconds());
  // Infinity is not divided: Max stays the maximum in milliseconds, and turns into a
  // floating-point infinity in the F variant.
  EXPECT_EQ(kMaxMicroseconds, TimeDelta::Max().InMilliseconds());
  EXPECT_TRUE(std::isinf(TimeDelta::Max().InMillisecondsF()));
  EXPECT_DOUBLE_EQ(1.5, TimeDelta::FromMicroseconds(1500).InMillisecondsF());
  EXPECT_EQ(1, TimeDelta::FromMicroseconds(400).InMillisecondsRoundedUp());
  EXPECT_EQ(0, TimeDelta::FromMicroseconds(0).InMillisecondsRoundedUp());
}

TEST(TimeTest, TimePlusDeltaSaturates) {
  EXPECT_TRUE((Time::Max() + TimeDelta::FromMicroseconds(1)).is_max());
  EXPECT_EQ(kMaxMicroseconds,
            (TimeTicks::FromInternalValue(kMaxMicroseconds - 5) + TimeDelta::FromMicroseconds(10))
                .ToInternalValue());
}

TEST(TimeTest, FromFileTimeTable) {
  // A FILETIME counts units of 100 ns, ten to a microsecond, so 19 gives 1 and the rest is cut
  // off. The high word counts steps of 2^32 units. A value with all bits set is not divided but
  // taken as the maximum.
  struct Case {
    uint32_t low, high;
    int64_t expected;
  } cases[] = {
      {0, 0, 0},
      {0xFFFFFFFFu, 0xFFFFFFFFu, kMaxMicroseconds},
      {9, 0, 0},
      {10, 0, 1},
      {19, 0, 1},
      {0, 1, INT64_C(0x100000000) / 10},
      {0xFFFFFFFFu, 0x7FFFFFFFu, kMaxMicroseconds / 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Time::FromFileTime(FileTime{c.low, c.high}).ToInternalValue())
        << c.low << " " << c.high;
  }
}

TEST(TimeTest, UnixEpochConstant) {
  // The 134774 days from 1601-01-01 to 1970-01-01, at 86400 seconds each, are 11644473600 seconds.
  EXPECT_EQ(INT64_C(11644473600000000), Time::UnixEpoch().ToInternalValue());
}

// The weekday comes before the day of the month in the argument list and counts from Sunday as 0,
// so the Monday 1601-01-01 has 1 and the Thursday 1970-01-01 has 4.
void ExpectExploded(const Time::Exploded& e, int year, int month, int dow, int day, int hour,
                    int minute, int second, int ms) {
  EXPECT_EQ(year, e.year);
  EXPECT_EQ(month, e.month);
  EXPECT_EQ(dow, e.day_of_week);
  EXPECT_EQ(day, e.day_of_month);
  EXPECT_EQ(hour, e.hour);
  EXPECT_EQ(minute, e.minute);
  EXPECT_EQ(second, e.second);
  EXPECT_EQ(ms, e.millisecond);
}

TEST(TimeTest, ExplodeNullTimeIs1601) {
  Time::Exploded e;
  Time().UTCExplode(&e);
  ExpectExploded(e, 1601, 1, 1, 1, 0, 0, 0, 0);  // 1601-01-01 was a Monday
}

TEST(TimeTest, ExplodeNegativeTimeGivesZeros) {
  Time::Exploded e;
  Time::FromInternalValue(-1).UTCExplode(&e);
  ExpectExploded(e, 0, 0, 0, 0, 0, 0, 0, 0);
  Time::FromInternalValue(-1).LocalExplode(&e);
  ExpectExploded(e, 0, 0, 0, 0, 0, 0, 0, 0);
}

TEST(TimeTest, ExplodeKnownTimes) {
  Time::Exploded e;
  Time::UnixEpoch().UTCExplode(&e);
  ExpectExploded(e, 1970, 1, 4, 1, 0, 0, 0, 0);
  // 2024-02-29 13:45:07.089 UTC = 1709214307089 Unix ms.
  Time leap = Time::UnixEpoch() + TimeDelta::FromMilliseconds(INT64_C(1709214307089));
  leap.UTCExplode(&e);
  ExpectExploded(e, 2024, 2, 4, 29, 13, 45, 7, 89);
  EXPECT_EQ(INT64_C(1709214307089), leap.ToJavaTime());
  // Tests run with TZ=UTC, so local time equals UTC.
  leap.LocalExplode(&e);
  ExpectExploded(e, 2024, 2, 4, 29, 13, 45, 7, 89);
}

TEST(TimeTest, ExplodeMaxTimeFails) {
  Time::Exploded e;
  Time::Max().UTCExplode(&e);
  ExpectExploded(e, 0, 0, 0, 0, 0, 0, 0, 0);
}

TEST(TimeTest, NowFollowsSystemClock) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  int64_t system_ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  int64_t ours = Time::Now().ToJavaTime();
  // Now may run on ticks since its last synchronisation, so an exact match cannot be expected;
  // five seconds also leave room for a slow machine.
  EXPECT_LT(std::llabs(ours - system_ms), 5000);
  EXPECT_LT(std::llabs(Time::NowFromSystemTime().ToJavaTime() - system_ms), 5000);
}

TEST(TimeTicksTest, NowNeverGoesBack) {
  TimeTicks previous = TimeTicks::Now();
  EXPECT_FALSE(previous.is_null());
  for (int i = 0; i < 1000; ++i) {
    TimeTicks now = TimeTicks::Now();
    EXPECT_GE(now, previous);
    previous = now;
  }
}

TEST(TimeTicksTest, ClockChoiceRule) {
  // The tick count is the fallback when the counter frequency is not positive, when the counter is
  // not invariant, or on AuthenticAMD family 15. The last row shows that family 15 alone does not
  // matter.
  struct Case {
    int64_t frequency;
    const char* vendor;
    int family;
    bool invariant;
    bool tick_count;
  } cases[] = {
      {10000000, "GenuineIntel", 6, true, false},  {0, "GenuineIntel", 6, true, true},
      {-1, "GenuineIntel", 6, true, true},         {10000000, "GenuineIntel", 6, false, true},
      {10000000, "AuthenticAMD", 15, true, true},  {10000000, "AuthenticAMD", 6, true, false},
      {10000000, "GenuineIntel", 15, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.tick_count,
              time_internal::UseTickCountClock(c.frequency, c.vendor, c.family, c.invariant))
        << c.vendor << " " << c.family;
  }
}

TEST(TimeTicksTest, CounterConversionIsExactAboveSplit) {
  const int64_t frequencies[] = {3579545, 10000000, 1000000000, 2400000000};
  // Multiplying by 1000000 first overflows int64 from 9223372036855 on, as the maximum divided by
  // a million is about 9223372036854.78. The values sit on both sides of that point, and the
  // 128-bit product gives the exact answer to compare with.
  const int64_t values[] = {0,
                            1,
                            INT64_C(9223372036854),
                            INT64_C(9223372036855),
                            INT64_C(9223372036856),
                            INT64_C(123456789012345678),
                            kMaxMicroseconds};
  for (int64_t f : frequencies) {
    for (int64_t v : values) {
      __int128 exact = static_cast<__int128>(v) * 1000000 / f;
      EXPECT_EQ(static_cast<int64_t>(exact), time_internal::CounterToMicroseconds(v, f))
          << v << " / " << f;
    }
  }
}

uint32_t g_fake_tick_count = 0;
uint32_t FakeTickCount() { return g_fake_tick_count; }

TEST(TimeTicksTest, TickCountRolloverAdvances) {
  time_internal::TickCountClock clock(&FakeTickCount);
  // From 0xFFFFFFF0 it takes 0x10 ms to reach the wrap and 0x10 more to the second reading, hence
  // 0x20. The third reading shows that the wrap is counted once, not again on a later call.
  g_fake_tick_count = 0xFFFFFFF0u;
  TimeTicks before = clock.Now();
  g_fake_tick_count = 0x10;
  TimeTicks after = clock.Now();
  EXPECT_EQ(0x20, (after - before).InMilliseconds());
  g_fake_tick_count = 0x11;
  EXPECT_EQ(0x21, (clock.Now() - before).InMilliseconds());
}

int64_t g_fake_ticks_us = 0;
int64_t g_fake_system_us = 0;
int g_system_reads = 0;
TimeTicks FakeTicks() { return TimeTicks::FromInternalValue(g_fake_ticks_us); }
int64_t FakeSystemTime() {
  ++g_system_reads;
  return g_fake_system_us;
}

TEST(TimeTest, WallClockResynchronisesOnlyAfterMoreThanSixtySeconds) {
  g_fake_ticks_us = 1000000;
  g_fake_system_us = INT64_C(13000000000000000);
  // The globals outlive a test, so the counter is cleared here to make the read counts below
  // exact.
  g_system_reads = 0;
  time_internal::WallClock clock(&FakeTicks, &FakeSystemTime);
  EXPECT_EQ(INT64_C(13000000000000000), clock.Now().ToInternalValue());
  EXPECT_EQ(1, g_system_reads);

  // The system clock jumps; the wall clock keeps following the ticks for exactly 60000 ms.
  g_fake_system_us += 5000000000;
  g_fake_ticks_us += 60000000;
  EXPECT_EQ(INT64_C(13000000000000000) + 60000000, clock.Now().ToInternalValue());
  EXPECT_EQ(1, g_system_reads);

  // 60000.999 ms still truncates to 60000 ms: no resync.
  g_fake_ticks_us += 999;
  EXPECT_EQ(INT64_C(13000000000000000) + 60000999, clock.Now().ToInternalValue());
  EXPECT_EQ(1, g_system_reads);

  // 60001 ms: resynchronise and pick up the jump.
  g_fake_ticks_us += 1;
  EXPECT_EQ(g_fake_system_us, clock.Now().ToInternalValue());
  EXPECT_EQ(2, g_system_reads);

  g_fake_system_us += 7;
  EXPECT_EQ(g_fake_system_us, clock.NowFromSystemTime().ToInternalValue());
  EXPECT_EQ(3, g_system_reads);
}

TEST(TimeTest, HighResolutionTimerActivationsAreCounted) {
  EXPECT_FALSE(Time::IsHighResolutionTimerInUse());
  // Two activations need two deactivations: after the first release one is still outstanding,
  // after the second none. The count is shared by the process, so the test must leave it balanced.
  EXPECT_FALSE(Time::ActivateHighResolutionTimer(true));
  Time::ActivateHighResolutionTimer(true);
  Time::ActivateHighResolutionTimer(false);
  EXPECT_TRUE(Time::IsHighResolutionTimerInUse());
  Time::ActivateHighResolutionTimer(false);
  EXPECT_FALSE(Time::IsHighResolutionTimerInUse());
}

TEST(TrackedTimeTest, KeepsLowThirtyTwoBitsOfMilliseconds) {
  // The largest tick value converts to the int64 maximum in milliseconds instead of being divided,
  // and its low 32 bits, all set, read as -1.
  EXPECT_EQ(-1, TrackedTime(TimeTicks::FromInternalValue(kMaxMicroseconds)).ToMilliseconds());
  EXPECT_EQ(5, TrackedTime(TimeTicks::FromInternalValue(5999)).ToMilliseconds());
  EXPECT_EQ(
      0x10,
      TrackedTime(TimeTicks::FromInternalValue(INT64_C(0x100000010) * 1000)).ToMilliseconds());
  TrackedTime later = TrackedTime::FromMilliseconds(std::numeric_limits<int32_t>::min() + 3);
  TrackedTime earlier = TrackedTime::FromMilliseconds(std::numeric_limits<int32_t>::max() - 2);
  // The subtraction wraps: from max - 2 it is three steps to min and three more to min + 3.
  EXPECT_EQ(6, later - earlier);
  EXPECT_TRUE(TrackedTime().is_null());
}

TEST(ThreadTicksTest, MeasuresThreadCpuTime) {
  ASSERT_TRUE(ThreadTicks::IsSupported());
  ThreadTicks start = ThreadTicks::Now();
  volatile uint64_t sink = 0;
  ThreadTicks end;
  // Thread time advances only while this thread uses the CPU, so the loop burns cycles until the
  // clock moves; the volatile sink keeps the compiler from removing the work.
  do {
    for (int i = 0; i < 100000; ++i) sink = sink + i;
    end = ThreadTicks::Now();
  } while ((end - start).InMicroseconds() <= 0);
  EXPECT_GT((end - start).InMicroseconds(), 0);
}

}  // namespace
}  // namespace base
