// Window classes and painting for tests of framed windows.
#pragma once

#include <cairo.h>

#include "testing/dib_canvas.h"
#include "winshim/gdi_surface.h"
#include "winshim/windows.h"

namespace window_test {

// A window class of the test's own, registered while this lives.
class TestWindowClass {
 public:
  TestWindowClass(const char16_t* name, WNDPROC procedure, UINT style = 0) : name_(name) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = style;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = name;
    registered_ = RegisterClassExW(&window_class) != 0;
  }
  ~TestWindowClass() {
    if (registered_) UnregisterClassW(name_, GetModuleHandleW(nullptr));
  }
  TestWindowClass(const TestWindowClass&) = delete;
  TestWindowClass& operator=(const TestWindowClass&) = delete;

  bool registered() const { return registered_; }
  // A hidden top-level popup of this class.
  HWND MakePopup(int x, int y, int width, int height, DWORD ex_style = 0) const {
    return CreateWindowExW(ex_style, name_, u"", WS_POPUP, x, y, width, height, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  }

 private:
  const char16_t* name_;
  bool registered_ = false;
};

// Answers WM_PAINT by filling the update region with one colour.
inline void PaintSolid(HWND hwnd, double red, double green, double blue) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd, &paint);
  cairo_t* cr = cairo_create(winshim::DCSurface(dc));
  cairo_set_source_rgb(cr, red, green, blue);
  cairo_paint(cr);
  cairo_destroy(cr);
  EndPaint(hwnd, &paint);
}

// A window procedure that paints the window white.
inline LRESULT PaintWhiteProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wparam, lparam);
  PaintSolid(hwnd, 1, 1, 1);
  return 0;
}

// Gives a layered window the whole picture of `canvas` at `position` (screen), as drawn.
inline bool UpdateLayeredFrom(HWND hwnd, const ov_testing::DibCanvas& canvas, POINT position) {
  SIZE size{canvas.width(), canvas.height()};
  POINT origin{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  return UpdateLayeredWindow(hwnd, nullptr, &position, &size, canvas.dc(), &origin, 0, &blend,
                             ULW_ALPHA) != FALSE;
}

}  // namespace window_test
