#pragma once

#include "winshim/windows.h"

namespace ui {

// Narrows a context's clip to a rectangle or rounded rectangle for the life of the scope, then
// puts the saved clip back.
class ClipScope {
 public:
  ClipScope() = default;
  // Selects the saved region as the clip again (when a clip was set up).
  ~ClipScope();
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;

  // `rect` is in logical coordinates; nothing happens when `active` is false.
  void ClipRect(HDC dc, const RECT& rect, bool active);
  // The same with a rounded rectangle (left, top, right + 1, bottom + 1) whose corner ellipse is
  // `width` x `height`.
  void ClipRoundRect(HDC dc, const RECT& rect, int width, int height, bool active);

 private:
  // Saves the clip (or, when there is none, the rect itself) and intersects it with `region`.
  void Begin(HDC dc, const RECT& device_rect, HRGN region);

  HDC dc_ = nullptr;
  HRGN saved_region_ = nullptr;
  HRGN new_region_ = nullptr;
  bool active_ = false;
};

}  // namespace ui
