// Plugs the window system into the message core: frames, polling and the default handling that
// draws or follows the pointer. Registered from a static initializer; the library's link options
// keep this file in every program that links the window system.
#include "window_system.h"

namespace winshim {
namespace internal {
namespace {

void AttachAndNoteUse(WindowRecord& window, int x, int y, int width, int height,
                      const char16_t* title) {
  NoteWindowSystemUse();
  AttachFrame(window, x, y, width, height, title);
}

void ForgetAndDetach(WindowRecord& window) {
  ForgetInputState(window.hwnd);
  DetachFrame(window);
}

bool DefaultWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  *result = 0;
  switch (message) {
    case WM_SETCURSOR:
      if (LOWORD(lparam) != HTCLIENT) return true;
      SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      *result = TRUE;
      return true;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      if (BeginPaint(hwnd, &paint)) EndPaint(hwnd, &paint);
      return true;
    }
    case WM_NCLBUTTONDOWN:
      StartMoveSizeLoop(hwnd, static_cast<LRESULT>(wparam),
                        POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      return true;
    case WM_SYSCOMMAND:
      RunSystemCommand(hwnd, wparam);
      return true;
    case WM_NCLBUTTONDBLCLK:
      if (static_cast<LRESULT>(wparam) == HTCAPTION)
        SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lparam);
      return true;
    case WM_SYSKEYDOWN:
      if (wparam == VK_F4) SendMessageW(TopLevelOf(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0);
      return true;
    case WM_RBUTTONUP: {
      // The context-menu routing of windows depends on this.
      POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ClientToScreen(hwnd, &point);
      SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd),
                   MAKELPARAM(point.x, point.y));
      return true;
    }
    default:
      return false;
  }
}

void ShowCreatedVisible(HWND hwnd) { ShowWindow(hwnd, SW_SHOW); }

const WindowSystemHooks kHooks{
    &PollWindowSystem,  &NextWindowSystemDeadline, &WindowSystemFd,      &WindowSystemLost,
    &AttachAndNoteUse,  &ForgetAndDetach,          &RegisterSystemClass, &SystemClassExStyle,
    &DefaultWindowProc, &ShowCreatedVisible,
};

const bool kInstalled = (InstallWindowSystemHooks(&kHooks), true);

}  // namespace
}  // namespace internal
}  // namespace winshim

// Named by the library's link options (--undefined) so that this file is always linked.
extern "C" const bool winshim_window_system_hooks = winshim::internal::kInstalled;
