/*
 * Implements time spans, wall-clock time and monotonic ticks as 64-bit microsecond counts, whose
 * arithmetic helpers stop at the limits instead of wrapping. Ticks are read through a function
 * pointer that first points at a selector, which installs the real clock. Wall-clock time is a
 * system reading carried forward by ticks and taken afresh after a minute. The rest converts these
 * counts to and from other units, file times and calendar fields.
 */
#include "base/time.h"

#include <time.h>

#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace base {

namespace time_internal {

// An addition overflows only when both operands have the same sign, so the sign of `b` tells which
// limit was passed. The lowest int64_t, whose negation would overflow, is folded into
// kMinusInfinity as well.
int64_t SaturatedAdd(int64_t a, int64_t b) {
  int64_t result;
  if (__builtin_add_overflow(a, b, &result)) return b > 0 ? kMax : kMinusInfinity;
  return result == std::numeric_limits<int64_t>::min() ? kMinusInfinity : result;
}

// Here overflow needs operands of opposite signs: taking away a negative `b` can only pass the
// upper limit.
int64_t SaturatedSub(int64_t a, int64_t b) {
  int64_t result;
  if (__builtin_sub_overflow(a, b, &result)) return b < 0 ? kMax : kMinusInfinity;
  return result == std::numeric_limits<int64_t>::min() ? kMinusInfinity : result;
}

namespace {

// The direction of an overflow is judged from `value` alone, so `factor` must be positive, as the
// unit constants passed here are.
int64_t SaturatedMultiply(int64_t value, int64_t factor) {
  int64_t result;
  if (__builtin_mul_overflow(value, factor, &result)) return value > 0 ? kMax : kMinusInfinity;
  return result == std::numeric_limits<int64_t>::min() ? kMinusInfinity : result;
}

}  // namespace

// True selects the millisecond tick count over the counter. Vendor and family are looked at only
// when the counter exists and is invariant.
bool UseTickCountClock(int64_t counter_frequency, const std::string& cpu_vendor, int base_family,
                       bool invariant_tsc) {
  if (counter_frequency <= 0) return true;
  if (!invariant_tsc) return true;
  return cpu_vendor == "AuthenticAMD" && base_family == 15;
}

// `frequency` is in counts per second and must not be zero. Multiplying before dividing keeps the
// precision; at one count per nanosecond, the threshold is reached after about 9223 seconds.
int64_t CounterToMicroseconds(int64_t value, int64_t frequency) {
  // The largest reading that can be multiplied by one million without overflow, plus one.
  constexpr int64_t kSplitThreshold = INT64_C(0x8637BD05AF7);
  if (value < kSplitThreshold) return value * Time::kMicrosecondsPerSecond / frequency;
  // Only the remainder, which is smaller than `frequency`, is still multiplied first. At
  // 1000000000 counts per second, 10000000001500 gives 10000 whole seconds and 1500 left over, so
  // 10000000000 + 1 = 10000000001 microseconds.
  int64_t whole_seconds = value / frequency;
  int64_t leftover = value - whole_seconds * frequency;
  return whole_seconds * Time::kMicrosecondsPerSecond +
         leftover * Time::kMicrosecondsPerSecond / frequency;
}

TickCountClock::TickCountClock(Source source) : source_(source) {}

TimeTicks TickCountClock::Now() {
  // The source is read under the lock too: an older reading handled after a newer one would look
  // like a rollover.
  AutoLock hold(lock_);
  uint32_t now = source_();
  // The 32-bit count wraps every 2^32 ms, about 49.7 days, and must be read at least once per wrap
  // for this to notice. After 0xFFFFFFF0, a reading of 0x10 gives 4294967296 + 16 = 4294967312 ms.
  if (now < last_seen_) rollover_ms_ += INT64_C(0x100000000);
  last_seen_ = now;
  return TimeTicks() + TimeDelta::FromMilliseconds(rollover_ms_ + now);
}

WallClock::WallClock(TicksSource ticks, SystemTimeSource system_time)
    : ticks_(ticks), system_time_(system_time) {}

// Takes the pair of readings that Now extrapolates from. The caller holds lock_.
void WallClock::Synchronize() {
  initial_ticks_ = ticks_().ToInternalValue();
  initial_time_ = system_time_();
}

Time WallClock::Now() {
  AutoLock hold(lock_);
  // 0 means that no pair was taken yet.
  if (initial_time_ == 0) Synchronize();
  while (true) {
    TimeDelta elapsed = TimeDelta::FromMicroseconds(ticks_().ToInternalValue() - initial_ticks_);
    // Within the minute, a change to the system clock goes unseen; the fresh pair picks it up. The
    // loop then reads the ticks again, so the elapsed time restarts near zero.
    if (elapsed.InMilliseconds() > 60000) {
      Synchronize();
      continue;
    }
    return Time::FromInternalValue(initial_time_) + elapsed;
  }
}

// Also moves the base of later Now calls, which continue from this reading.
Time WallClock::NowFromSystemTime() {
  AutoLock hold(lock_);
  Synchronize();
  return Time::FromInternalValue(initial_time_);
}

CpuClockInfo ReadCpuClockInfo() {
  CpuClockInfo info;
#if defined(__x86_64__) || defined(__i386__)
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
    char vendor[13];
    // CPUID returns the vendor text in the order EBX, EDX, ECX: "Auth", "enti", "cAMD" for
    // AuthenticAMD.
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    vendor[12] = '\0';
    info.vendor = vendor;
  }
  // Bits 8 to 11 hold the base family; the extended family is not added.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) info.base_family = (eax >> 8) & 0xF;
  unsigned int highest_extended = __get_cpuid_max(0x80000000, nullptr);
  // An extended leaf may be read only when the processor reports it; bit 8 of its EDX is the
  // invariant TSC flag.
  if (highest_extended >= 0x80000007 && __get_cpuid(0x80000007, &eax, &ebx, &ecx, &edx)) {
    info.invariant_tsc = (edx & (1u << 8)) != 0;
  }
#endif
  return info;
}

// The offset moves the count from the Unix epoch to the one Time uses. Fractions of a microsecond
// are dropped.
int64_t SystemTimeMicroseconds() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * Time::kMicrosecondsPerSecond + ts.tv_nsec / 1000 +
         Time::kTimeTToMicrosecondsOffset;
}

namespace {

// The monotonic clock is read as a counter of nanoseconds. On Linux CLOCK_MONOTONIC is stable
// and fine-grained on every processor, so the Windows fallback to the millisecond tick count is
// never taken here; the choice rule is kept as a pure function above.
constexpr int64_t kMonotonicCounterFrequency = 1000000000;

int64_t ReadMonotonicCounter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kMonotonicCounterFrequency + ts.tv_nsec;
}

std::atomic<int64_t> g_counter_frequency{0};

// Divides by the frequency, so it must be reached only after SelectClockAndNow has stored it.
TimeTicks CounterNow() {
  return TimeTicks::FromInternalValue(CounterToMicroseconds(
      ReadMonotonicCounter(), g_counter_frequency.load(std::memory_order_relaxed)));
}

TimeTicks SelectClockAndNow();

using NowFunction = TimeTicks (*)();
// Starting at the selector makes the first call both choose the clock and return a time; later
// calls go straight to the chosen one.
std::atomic<NowFunction> g_now_function{&SelectClockAndNow};

TimeTicks SelectClockAndNow() {
  // Racing first callers compute and store the same values; the frequency is published before
  // the function pointer (release) so no reader sees the pointer without it.
  g_counter_frequency.store(kMonotonicCounterFrequency, std::memory_order_relaxed);
  g_now_function.store(&CounterNow, std::memory_order_release);
  return CounterNow();
}

TimeTicks TicksNow() { return g_now_function.load(std::memory_order_acquire)(); }

}  // namespace

// Null puts the selector back, and the next reading installs the real clock again.
void SetTicksNowForTesting(TicksNowFunction now) {
  g_now_function.store(now ? now : &SelectClockAndNow, std::memory_order_release);
}

namespace {

WallClock& SharedWallClock() {
  // Never deleted, so code that runs during static destruction can still ask for the time.
  static WallClock* clock = new WallClock(&TicksNow, &SystemTimeMicroseconds);
  return *clock;
}

}  // namespace

}  // namespace time_internal

// TimeDelta ------------------------------------------------------------------

TimeDelta TimeDelta::FromDays(int64_t days) {
  return TimeDelta(time_internal::SaturatedMultiply(days, INT64_C(86400000000)));
}
TimeDelta TimeDelta::FromHours(int64_t hours) {
  return TimeDelta(time_internal::SaturatedMultiply(hours, INT64_C(3600000000)));
}
TimeDelta TimeDelta::FromMinutes(int64_t minutes) {
  return TimeDelta(time_internal::SaturatedMultiply(minutes, INT64_C(60000000)));
}
TimeDelta TimeDelta::FromSeconds(int64_t seconds) {
  return TimeDelta(time_internal::SaturatedMultiply(seconds, Time::kMicrosecondsPerSecond));
}
TimeDelta TimeDelta::FromMilliseconds(int64_t ms) {
  // Compared before multiplying, so the product below cannot overflow.
  constexpr int64_t kLimit = time_internal::kMax / Time::kMicrosecondsPerMillisecond;
  if (ms > kLimit) return Max();
  if (ms < -kLimit) return TimeDelta(time_internal::kMinusInfinity);
  return TimeDelta(ms * Time::kMicrosecondsPerMillisecond);
}

namespace {
// Casting a NaN or an out-of-range double to an integer is undefined, so those cases are settled
// first: NaN becomes zero and the rest go to the limits. Fractions are cut toward zero.
TimeDelta FromDouble(double us) {
  if (std::isnan(us)) return TimeDelta();
  if (us >= static_cast<double>(time_internal::kMax)) return TimeDelta::Max();
  if (us <= static_cast<double>(time_internal::kMinusInfinity)) return -TimeDelta::Max();
  return TimeDelta::FromMicroseconds(static_cast<int64_t>(us));
}
}  // namespace

TimeDelta TimeDelta::FromSecondsD(double seconds) { return FromDouble(seconds * 1e6); }
TimeDelta TimeDelta::FromMillisecondsD(double ms) { return FromDouble(ms * 1e3); }

// Max stays the maximum in each unit instead of becoming a large finite number. Other values are
// cut toward zero: 36 hours is 1 day, and so -36 hours is -1.
int64_t TimeDelta::InDays() const { return is_max() ? time_internal::kMax : delta_ / 86400000000; }
int64_t TimeDelta::InHours() const { return is_max() ? time_internal::kMax : delta_ / 3600000000; }
int64_t TimeDelta::InMinutes() const { return is_max() ? time_internal::kMax : delta_ / 60000000; }
int64_t TimeDelta::InSeconds() const {
  return is_max() ? time_internal::kMax : delta_ / Time::kMicrosecondsPerSecond;
}
double TimeDelta::InSecondsF() const {
  return is_max() ? std::numeric_limits<double>::infinity()
                  : static_cast<double>(delta_) / Time::kMicrosecondsPerSecond;
}
int64_t TimeDelta::InMilliseconds() const {
  return is_max() ? time_internal::kMax : delta_ / Time::kMicrosecondsPerMillisecond;
}
int64_t TimeDelta::InMillisecondsRoundedUp() const {
  if (is_max()) return time_internal::kMax;
  int64_t ms = delta_ / Time::kMicrosecondsPerMillisecond;
  // Division already rounds a negative value up, so only positive ones need the step: 1001 us
  // gives 2 ms, -1500 us gives -1 ms.
  if (delta_ > 0 && delta_ % Time::kMicrosecondsPerMillisecond != 0) ++ms;
  return ms;
}
double TimeDelta::InMillisecondsF() const {
  return is_max() ? std::numeric_limits<double>::infinity()
                  : static_cast<double>(delta_) / Time::kMicrosecondsPerMillisecond;
}

// Time -----------------------------------------------------------------------

Time Time::Now() { return time_internal::SharedWallClock().Now(); }

Time Time::NowFromSystemTime() { return time_internal::SharedWallClock().NowFromSystemTime(); }

Time Time::FromFileTime(FileTime ft) {
  // All zeros and all ones stand for the null and the maximum time, and ToFileTime maps them back
  // the same way.
  if (ft.low_date_time == 0 && ft.high_date_time == 0) return Time();
  if (ft.low_date_time == 0xFFFFFFFFu && ft.high_date_time == 0xFFFFFFFFu) return Max();
  int64_t units =
      static_cast<int64_t>((static_cast<uint64_t>(ft.high_date_time) << 32) | ft.low_date_time);
  // File times count 100 ns units, ten to the microsecond; 25 units become 2 us, so a round trip
  // can lose up to 9 units.
  return Time(units / 10);
}

FileTime Time::ToFileTime() const {
  if (is_null()) return FileTime{0, 0};
  if (is_max()) return FileTime{0xFFFFFFFFu, 0xFFFFFFFFu};
  uint64_t units = static_cast<uint64_t>(us_) * 10;
  return FileTime{static_cast<uint32_t>(units), static_cast<uint32_t>(units >> 32)};
}

// Milliseconds since the Unix epoch, negative for times before it by a millisecond or more.
int64_t Time::ToJavaTime() const {
  return (us_ - kTimeTToMicrosecondsOffset) / kMicrosecondsPerMillisecond;
}

void Time::Explode(bool is_local, Exploded* exploded) const {
  // Every early return leaves this zeroed form. A successful conversion has a month and day of at
  // least 1, so a caller can tell the two apart.
  std::memset(exploded, 0, sizeof(*exploded));
  // A negative time, or one whose 100 ns count does not fit 63 bits, cannot be converted.
  if (us_ < 0 || us_ > time_internal::kMax / 10) return;
  int64_t seconds = us_ / kMicrosecondsPerSecond;
  int millisecond = static_cast<int>((us_ % kMicrosecondsPerSecond) / kMicrosecondsPerMillisecond);
  // Seconds relative to 1970, negative for earlier dates.
  time_t unix_seconds = static_cast<time_t>(seconds - kTimeTToMicrosecondsOffset / 1000000);
  struct tm parts;
  if ((is_local ? localtime_r(&unix_seconds, &parts) : gmtime_r(&unix_seconds, &parts)) ==
      nullptr) {
    return;
  }
  int year = parts.tm_year + 1900;
  // The broken-down form keeps the Windows range of years.
  if (year < 1601 || year > 30827) return;
  exploded->year = year;
  // The C library counts months from 0, while Exploded counts them from 1.
  exploded->month = parts.tm_mon + 1;
  exploded->day_of_week = parts.tm_wday;
  exploded->day_of_month = parts.tm_mday;
  exploded->hour = parts.tm_hour;
  exploded->minute = parts.tm_min;
  exploded->second = parts.tm_sec;
  exploded->millisecond = millisecond;
}

namespace {
// The activation count of the fine system timer period. Linux has no system-wide timer period to
// switch; the count is kept so the loop's bookkeeping stays observable.
Lock& TimerPeriodLock() {
  static Lock* lock = new Lock;
  return *lock;
}
uint32_t g_high_resolution_activations = 0;
}  // namespace

bool Time::ActivateHighResolutionTimer(bool activating) {
  AutoLock hold(TimerPeriodLock());
  if (activating) {
    ++g_high_resolution_activations;
  } else if (g_high_resolution_activations > 0) {
    // An unmatched deactivation stops at 0; the unsigned count would otherwise wrap and report the
    // timer in use.
    --g_high_resolution_activations;
  }
  return false;
}

bool Time::IsHighResolutionTimerInUse() {
  AutoLock hold(TimerPeriodLock());
  return g_high_resolution_activations > 0;
}

// TimeTicks ------------------------------------------------------------------

TimeTicks TimeTicks::Now() { return time_internal::TicksNow(); }

// ThreadTicks ----------------------------------------------------------------

bool ThreadTicks::IsSupported() {
  // Probed once, on the first call, and remembered for the process.
  static const bool supported = [] {
    timespec ts;
    return clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0;
  }();
  return supported;
}

ThreadTicks ThreadTicks::Now() {
  timespec ts;
  // A failed read gives the default value, not an error.
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return ThreadTicks();
  return ThreadTicks(static_cast<int64_t>(ts.tv_sec) * Time::kMicrosecondsPerSecond +
                     ts.tv_nsec / 1000);
}

// TrackedTime ----------------------------------------------------------------

TrackedTime::TrackedTime(TimeTicks ticks)
    : ms_(static_cast<int32_t>(
          static_cast<uint32_t>(static_cast<uint64_t>((ticks - TimeTicks()).InMilliseconds())))) {}

// The constructor keeps the low 32 bits of the millisecond count, so values repeat after about
// 49.7 days and suit only shorter spans.
TrackedTime TrackedTime::Now() { return TrackedTime(TimeTicks::Now()); }

}  // namespace base
