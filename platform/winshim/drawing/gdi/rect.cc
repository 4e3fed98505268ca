// Rectangle helpers: right and bottom edges are exclusive, as in Win32.
#include <algorithm>

#include "winshim/wingdi.h"

// Does the arithmetic on RECT values, with no state between calls. Every function tolerates null
// pointers, and IsRectEmpty settles what counts as empty for intersection and union. Edges are
// stored as given, so a rectangle may be inverted.
BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
  if (rect == nullptr) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

// Null and inverted rectangles count as empty, as do those of zero width or height.
BOOL IsRectEmpty(const RECT* rect) {
  return rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top;
}

BOOL PtInRect(const RECT* rect, POINT point) {
  return rect != nullptr && point.x >= rect->left && point.x < rect->right &&
                 point.y >= rect->top && point.y < rect->bottom
             ? TRUE
             : FALSE;
}

BOOL IntersectRect(RECT* result, const RECT* a, const RECT* b) {
  if (result == nullptr || a == nullptr || b == nullptr) return FALSE;
  // Built in a local, so `result` may be the same rectangle as `a` or `b`. Spans 0..10 and 10..20
  // give left 10 and right 10: touching edges do not intersect.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *result = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *result = r;
  return TRUE;
}

BOOL UnionRect(RECT* result, const RECT* a, const RECT* b) {
  if (result == nullptr || a == nullptr || b == nullptr) return FALSE;
  // An empty rectangle is left out, so its coordinates cannot stretch the union.
  if (IsRectEmpty(a)) {
    *result = IsRectEmpty(b) ? RECT{0, 0, 0, 0} : *b;
  } else if (IsRectEmpty(b)) {
    *result = *a;
  } else {
    *result = RECT{std::min(a->left, b->left), std::min(a->top, b->top),
                   std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
  }
  return IsRectEmpty(result) ? FALSE : TRUE;
}

BOOL OffsetRect(RECT* rect, int dx, int dy) {
  if (rect == nullptr) return FALSE;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
  return TRUE;
}

// Negative amounts shrink. Shrinking {0, 0, 10, 10} by 6 gives {6, 6, 4, 4}, which still returns
// TRUE but counts as empty.
BOOL InflateRect(RECT* rect, int dx, int dy) {
  if (rect == nullptr) return FALSE;
  rect->left -= dx;
  rect->right += dx;
  rect->top -= dy;
  rect->bottom += dy;
  return TRUE;
}
