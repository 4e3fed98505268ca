// The one monitor of the stand-in: the window system's screen and its work area.
#include "window_system.h"

namespace {

// The only monitor's handle.
HMONITOR ThePrimaryMonitor() { return reinterpret_cast<HMONITOR>(std::uintptr_t{1}); }

// Right and bottom edges are outside: on a screen from 0 to 1920, x = 1919 is on it and 1920 is
// not.
bool OnScreen(POINT point) {
  RECT screen = winshim::internal::Backend().Screen();
  return point.x >= screen.left && point.x < screen.right && point.y >= screen.top &&
         point.y < screen.bottom;
}

}  // namespace

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT rect;
  // Only this flag can give null. Any other gets the one monitor without a look at the window. A
  // window that merely touches the screen's edge has an empty overlap and counts as off it.
  if (flags == MONITOR_DEFAULTTONULL) {
    if (!GetWindowRect(hwnd, &rect)) return nullptr;
    RECT screen = winshim::internal::Backend().Screen();
    RECT overlap;
    if (!IntersectRect(&overlap, &rect, &screen)) return nullptr;
  }
  return ThePrimaryMonitor();
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  if (flags == MONITOR_DEFAULTTONULL && !OnScreen(point)) return nullptr;
  return ThePrimaryMonitor();
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
  // The size must match exactly, so a larger structure is refused too, and info is left unwritten
  // on failure.
  if (monitor != ThePrimaryMonitor() || !info || info->cbSize != sizeof(MONITORINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->rcMonitor = winshim::internal::Backend().Screen();
  info->rcWork = winshim::internal::Backend().WorkArea();
  info->dwFlags = MONITORINFOF_PRIMARY;
  return TRUE;
}
