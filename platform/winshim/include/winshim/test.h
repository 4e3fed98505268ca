// Test controls of the Win32 stand-in: the manual clock and read-only views of message queues.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "winshim/win_types.h"
#include "winshim/windows.h"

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

// ---- Windows with a frame -----------------------------------------------------------------------
// Chooses the window system ("headless" or "x11") before any window needs one; false when that
// one cannot be had (no display) or another one is in use already. Without this call X11 is used
// when a display is there, headless otherwise, unless WINSHIM_BACKEND=headless asks for it.
bool UseBackend(const std::string& name);
std::string BackendName();

// Input as a user gives it, fed through the window system in use (the X server for X11): the
// pointer in screen coordinates, buttons, the wheel (a multiple of 120 per notch) and keys with
// the text they type (empty: what the key types by itself). Call on the windows' thread.
enum class MouseButton : int { kLeft = 1, kRight = 3 };
void MouseMove(POINT screen);
void MouseDown(MouseButton button);
void MouseUp(MouseButton button);
void Wheel(int delta);
void Key(int virtual_key, const std::u16string& text = std::u16string());
void KeyDown(int virtual_key, const std::u16string& text = std::u16string());
void KeyUp(int virtual_key);
void FocusWindow(HWND hwnd);
// Translates and dispatches everything retrievable now, the window system's pending input
// included.
void PumpUntilIdle();
// A pixel of the window's front buffer, premultiplied 0xAARRGGBB (0 outside it).
std::uint32_t WindowPixel(HWND hwnd, int x, int y);
// Writes the window's front buffer as a PNG to `path`, whole or not at all, as
// common::WriteOutputFile does; false with `why`.
bool WriteWindowPng(HWND hwnd, const std::string& path, std::string* why);
// The window system's own window behind a framed window (an X window id; 0 headless).
std::uintptr_t NativeWindow(HWND hwnd);
// Where the window's input context shows a composition (client coordinates).
POINT CompositionPoint(HWND hwnd);
// The message boxes asked for on the headless window system, oldest first.
struct MessageBoxCall {
  HWND owner;
  std::u16string text;
  std::u16string caption;
  UINT type;
};
std::vector<MessageBoxCall> MessageBoxCalls();
void ClearMessageBoxCalls();
// X protocol errors met so far (each is reported on stderr and otherwise survived).
std::size_t WindowSystemErrors();

}  // namespace test
}  // namespace winshim
