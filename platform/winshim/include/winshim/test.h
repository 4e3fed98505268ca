// Test controls of the Win32 stand-in: the manual clock and read-only views of message queues.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "winshim/win_types.h"

namespace winshim {
namespace test {

// In manual mode the shared clock stands still until AdvanceClock moves it; every time-out, timer
// and clock read of the stand-in follows it. Switching on freezes the clock at its current value.
void SetManualClock(bool manual);
bool IsManualClock();
void AdvanceClock(std::uint64_t milliseconds);
// Added to timeGetTime and GetTickCount (modulo 2^32), to reach the 32-bit wrap.
void SetTickOffset(DWORD offset);

// Posted messages with this number waiting in the queue of the given thread.
std::size_t CountPostedMessages(DWORD thread_id, UINT message);

struct TimerState {
  HWND hwnd;
  UINT_PTR id;
  UINT requested_elapse;  // As passed to SetTimer.
  UINT elapse;            // After clamping to USER_TIMER_MINIMUM..USER_TIMER_MAXIMUM.
};
// Timers armed on the given thread.
std::vector<TimerState> ArmedTimers(DWORD thread_id);
// The time-out of the thread's latest MsgWaitForMultipleObjectsEx call (INFINITE as given).
DWORD LastMessageWaitTimeout(DWORD thread_id);
// Whether the thread is blocked in a message wait right now.
bool IsWaitingForMessages(DWORD thread_id);

// The delays of the live multimedia timers, in the order they were started.
std::vector<UINT> MultimediaTimerDelays();

}  // namespace test
}  // namespace winshim
