// Input contexts: one per framed window, named by the window itself. The composition point is
// kept on the frame and handed to the window system's input method.
#include "window_system.h"
#include "winshim/imm.h"

HIMC ImmGetContext(HWND hwnd) {
  auto window = winshim::internal::FindWindow(hwnd);
  if (!window || !window->frame) return nullptr;
  return reinterpret_cast<HIMC>(hwnd);
}

BOOL ImmReleaseContext(HWND hwnd, HIMC context) {
  return context == reinterpret_cast<HIMC>(hwnd) ? TRUE : FALSE;
}

BOOL ImmSetCompositionWindow(HIMC context, COMPOSITIONFORM* form) {
  auto window = winshim::internal::FindWindow(reinterpret_cast<HWND>(context));
  if (!window || !window->frame || !form) return FALSE;
  if (form->dwStyle & CFS_POINT) {
    window->frame->composition = form->ptCurrentPos;
    winshim::internal::Backend().PlaceComposition(*window);
  }
  return TRUE;
}
