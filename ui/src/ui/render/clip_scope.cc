/*
 * Intersects a context's clip with one region in device coordinates and undoes that on
 * destruction. A scope takes a single clip: once active, later calls do nothing.
 */
#include "ui/render/clip_scope.h"

namespace ui {
namespace {

// Regions are in device coordinates: the rect moved by the negated window origin.
RECT ToDevice(HDC dc, const RECT& rect) {
  POINT origin{0, 0};
  GetWindowOrgEx(dc, &origin);
  RECT device = rect;
  OffsetRect(&device, -origin.x, -origin.y);
  return device;
}

}  // namespace

ClipScope::~ClipScope() {
  if (!active_) return;
  SelectClipRgn(dc_, saved_region_);
  // SelectClipRgn works on a copy, so both regions still belong to the scope and are deleted here.
  DeleteObject(saved_region_);
  DeleteObject(new_region_);
}

void ClipScope::ClipRect(HDC dc, const RECT& rect, bool active) {
  if (!active || active_) return;
  RECT device = ToDevice(dc, rect);
  Begin(dc, device, CreateRectRgnIndirect(&device));
}

void ClipScope::ClipRoundRect(HDC dc, const RECT& rect, int width, int height, bool active) {
  if (!active || active_) return;
  RECT device = ToDevice(dc, rect);
  Begin(dc, device,
        CreateRoundRectRgn(device.left, device.top, device.right + 1, device.bottom + 1, width,
                           height));
}

void ClipScope::Begin(HDC dc, const RECT& device_rect, HRGN region) {
  dc_ = dc;
  saved_region_ = CreateRectRgnIndirect(&device_rect);
  // GetClipRgn fills an existing region and leaves it unchanged when the context has no clip,
  // hence the rect created first.
  GetClipRgn(dc, saved_region_);
  new_region_ = region;
  ExtSelectClipRgn(dc, new_region_, RGN_AND);
  active_ = true;
}

}  // namespace ui
