// Maximised and minimised windows. Maximising places the window on the work area within what
// WM_GETMINMAXINFO allows and sends WM_SIZE SIZE_MAXIMIZED; minimising iconifies it and sends
// SIZE_MINIMIZED; restoring brings back the earlier state. Skinned windows have no frame of the
// window manager, so these come from the window's own commands (WM_SYSCOMMAND) or ShowWindow.
#include "window_system.h"

namespace winshim {
namespace internal {
namespace {

constexpr WPARAM kCommandMask = 0xFFF0;

std::shared_ptr<WindowRecord> FramedRecord(HWND hwnd) {
  auto window = FindWindow(hwnd);
  return window && window->frame ? window : nullptr;
}

// The maximised rect: the work area, or what the window asks for through WM_GETMINMAXINFO
// (position relative to the monitor).
RECT MaximizedRect(HWND hwnd) {
  RECT screen = Backend().Screen();
  RECT work = Backend().WorkArea();
  MINMAXINFO limits{};
  limits.ptMaxPosition = POINT{work.left - screen.left, work.top - screen.top};
  limits.ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
  limits.ptMinTrackSize = POINT{1, 1};
  limits.ptMaxTrackSize = POINT{0x7FFF, 0x7FFF};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  LONG left = screen.left + limits.ptMaxPosition.x;
  LONG top = screen.top + limits.ptMaxPosition.y;
  return RECT{left, top, left + limits.ptMaxSize.x, top + limits.ptMaxSize.y};
}

// Shows a minimised window again; false when it was not minimised.
bool Unminimize(WindowRecord& window) {
  if (!window.frame->minimized) return false;
  window.frame->minimized = false;
  Backend().MinimizeNative(window, false);
  RaiseFrame(window.hwnd);
  return true;
}

void Maximize(HWND hwnd) {
  auto window = FramedRecord(hwnd);
  if (!window) return;
  WindowFrame& frame = *window->frame;
  Unminimize(*window);
  if (!frame.maximized) frame.restore_rect = frame.rect;
  RECT rect = MaximizedRect(hwnd);
  if (!IsWindow(hwnd)) return;
  frame.maximized = true;
  if (!frame.visible) ShowWindow(hwnd, SW_SHOW);
  SetFrameRect(hwnd, rect, SIZE_MAXIMIZED, true);
}

void Minimize(HWND hwnd) {
  auto window = FramedRecord(hwnd);
  if (!window || window->frame->minimized) return;
  if (!window->frame->visible) ShowWindow(hwnd, SW_SHOWNA);
  window->frame->minimized = true;
  Backend().MinimizeNative(*window, true);
  if (GetFocus() && TopLevelOf(GetFocus()) == hwnd) SetFocus(nullptr);
  if (IsWindow(hwnd)) SetFrameRect(hwnd, window->frame->rect, SIZE_MINIMIZED, true);
}

// From minimised back to the state before; from maximised back to the old rect.
void Restore(HWND hwnd) {
  auto window = FramedRecord(hwnd);
  if (!window) return;
  WindowFrame& frame = *window->frame;
  if (Unminimize(*window)) {
    SetFrameRect(hwnd, frame.rect, frame.maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, true);
    if (IsWindow(hwnd)) AddUpdateRegion(*window, RECT{0, 0, FrameWidth(frame), FrameHeight(frame)});
    if (IsWindow(hwnd)) SetFocus(hwnd);
    return;
  }
  if (!frame.maximized) return;
  frame.maximized = false;
  SetFrameRect(hwnd, frame.restore_rect, SIZE_RESTORED, true);
}

}  // namespace

bool RunSystemCommand(HWND hwnd, WPARAM command) {
  switch (command & kCommandMask) {
    case SC_CLOSE:
      SendMessageW(hwnd, WM_CLOSE, 0, 0);
      return true;
    case SC_MINIMIZE:
      Minimize(hwnd);
      return true;
    case SC_MAXIMIZE:
      Maximize(hwnd);
      return true;
    case SC_RESTORE:
      Restore(hwnd);
      return true;
    default:
      return false;
  }
}

bool ShowWindowState(HWND hwnd, int command) {
  auto window = FramedRecord(hwnd);
  if (!window) return false;
  switch (command) {
    case SW_SHOWMAXIMIZED:
      Maximize(hwnd);
      if (IsWindow(hwnd)) SetFocus(hwnd);
      return true;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      Minimize(hwnd);
      return true;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
      if (!window->frame->minimized && !window->frame->maximized) return false;
      if (!window->frame->visible) ShowWindow(hwnd, SW_SHOWNA);
      Restore(hwnd);
      return true;
    default:
      return false;
  }
}

}  // namespace internal
}  // namespace winshim

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  if (!IsWindow(hwnd)) return FALSE;
  LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  const BOOL was_disabled = (style & WS_DISABLED) != 0;
  if (enable)
    style &= ~static_cast<LONG_PTR>(WS_DISABLED);
  else
    style |= WS_DISABLED;
  SetWindowLongPtrW(hwnd, GWL_STYLE, style);
  return was_disabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  return IsWindow(hwnd) && (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_DISABLED) == 0;
}

BOOL IsZoomed(HWND hwnd) {
  auto window = winshim::internal::FramedRecord(hwnd);
  return window && window->frame->maximized && !window->frame->minimized;
}

BOOL IsIconic(HWND hwnd) {
  auto window = winshim::internal::FramedRecord(hwnd);
  return window && window->frame->minimized;
}
