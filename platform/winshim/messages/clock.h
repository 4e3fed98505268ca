// The shared clock of the stand-in and the timed waits built on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

#include "winshim/win_types.h"

namespace winshim {
namespace internal {

constexpr std::uint64_t kNoDeadline = std::numeric_limits<std::uint64_t>::max();
// How long one slice of a wait lasts in manual mode before the clock is read again.
constexpr std::chrono::milliseconds kManualSlice{2};

// Nanoseconds of the shared clock (monotonic).
std::uint64_t NowNs();
bool ManualClock();
// kNoDeadline for INFINITE, else now + milliseconds.
std::uint64_t DeadlineAfter(DWORD milliseconds);
// Milliseconds from now until `deadline`, rounded up; 0 when passed.
std::uint64_t MillisecondsUntil(std::uint64_t deadline);

// Waits on `cv` until `ready()` holds or the clock reaches `deadline`; returns ready().
template <typename Ready>
bool WaitOnClock(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 std::uint64_t deadline, Ready ready) {
  for (;;) {
    if (ready()) return true;
    if (deadline != kNoDeadline && NowNs() >= deadline) return false;
    if (ManualClock()) {
      cv.wait_for(lock, kManualSlice);
    } else if (deadline == kNoDeadline) {
      cv.wait(lock);
    } else {
      std::uint64_t left = deadline - NowNs();
      if (deadline <= NowNs()) continue;
      cv.wait_for(lock, std::chrono::nanoseconds(left));
    }
  }
}

}  // namespace internal
}  // namespace winshim
