// Window regions: the shape of a window (round corners of skinned forms). The X server clips
// the window to it (XShape); headless, the read-back pixels outside it are empty. Either way the
// pointer over the cut-away parts is not over the window.
#include "window_system.h"

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
  auto window = winshim::internal::FindWindow(hwnd);
  if (!window || !window->frame) {
    if (region) DeleteObject(region);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  winshim::internal::WindowFrame& frame = *window->frame;
  if (region) {
    frame.shape.reset(cairo_region_copy(region->region));
    DeleteObject(region);
  } else {
    frame.shape.reset();
  }
  winshim::internal::Backend().ShapeNative(*window);
  if (redraw) InvalidateRect(hwnd, nullptr, FALSE);
  return 1;
}
