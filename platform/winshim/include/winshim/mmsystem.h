// Multimedia clock and timers of the Win32 stand-in, on the shared injectable clock.
#pragma once

#include "winshim/win_types.h"

using MMRESULT = UINT;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;

constexpr UINT TIME_ONESHOT = 0x0000;
constexpr UINT TIME_PERIODIC = 0x0001;

using LPTIMECALLBACK = void (*)(UINT timer_id, UINT message, DWORD_PTR user, DWORD_PTR reserved1,
                                DWORD_PTR reserved2);

// Milliseconds of the shared clock, truncated to 32 bits (it wraps every 49.7 days).
DWORD timeGetTime();

// Starts a timer whose callback runs on a thread of its own every `delay` ms (TIME_PERIODIC) or
// once (TIME_ONESHOT). A delay of 0 is below the minimum period and fails. Returns the timer's
// id, 0 on failure.
MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user,
                      UINT event);
// Stops the timer and joins its thread, so the callback never runs once this returns. Called from
// the callback itself it stops the timer without waiting. TIMERR_NOCANDO for 0 or an unknown id.
MMRESULT timeKillEvent(UINT timer_id);
