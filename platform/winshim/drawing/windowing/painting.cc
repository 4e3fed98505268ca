// Painting of framed windows: update regions from which the queue makes WM_PAINT, BeginPaint and
// EndPaint on the window's DC, and the whole-buffer replacement of layered windows.
#include <algorithm>
#include <mutex>

#include "window_system.h"
#include "winshim/gdi_surface.h"

namespace winshim {
namespace internal {
namespace {

// Collects what must be redrawn in each framed window and brings finished drawing to the screen.
// AddUpdateRegion grows the window's update region and lists the window in its queue's
// paint_pending; BeginPaint takes the whole region and makes it the clip, and EndPaint lifts the
// clip and presents the painted rectangle. Region and list are changed together under the queue's
// mutex. Layered windows stay off the list: UpdateLayeredWindow replaces their picture and
// presents it directly.
cairo_rectangle_int_t ToCairo(const RECT& rect) {
  return cairo_rectangle_int_t{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// The origin is the window's own top left corner, the coordinates in which update regions are
// kept.
RECT ClientRectOf(const WindowFrame& frame) {
  return RECT{0, 0, FrameWidth(frame), FrameHeight(frame)};
}

// Under the queue's lock.
void ForgetDirty(MessageQueue& queue, HWND hwnd) {
  auto& dirty = queue.paint_pending;
  dirty.erase(std::remove(dirty.begin(), dirty.end(), hwnd), dirty.end());
}

// Holds shared ownership of both, so neither the record nor the queue goes away while a caller
// works on them.
struct FramedWindow {
  std::shared_ptr<WindowRecord> record;
  std::shared_ptr<MessageQueue> queue;
};

// On failure both members are null. A set record therefore means that the frame and the queue are
// there too, and callers test the record alone.
FramedWindow Framed(HWND hwnd) {
  FramedWindow found{FindWindow(hwnd), nullptr};
  if (!found.record || !found.record->frame) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FramedWindow{};
  }
  found.queue = found.record->queue.lock();
  if (!found.queue) return FramedWindow{};
  return found;
}

}  // namespace

void AddUpdateRegion(WindowRecord& window, const RECT& rect) {
  auto queue = window.queue.lock();
  if (!queue || !window.frame) return;
  cairo_rectangle_int_t area = ToCairo(rect);
  cairo_rectangle_int_t client = ToCairo(ClientRectOf(*window.frame));
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    RegionPtr added(cairo_region_create_rectangle(&area));
    // Parts outside the window are dropped: a span from -10 to 20 becomes 0 to 20.
    cairo_region_intersect_rectangle(added.get(), &client);
    cairo_region_union(window.frame->update.get(), added.get());
    // A layered window keeps the region but is not listed for painting.
    if (cairo_region_is_empty(window.frame->update.get()) || window.frame->layered) return;
    auto& dirty = queue->paint_pending;
    // However often a window is invalidated, it is listed once.
    if (std::find(dirty.begin(), dirty.end(), window.hwnd) == dirty.end())
      dirty.push_back(window.hwnd);
  }
  // Called after the block above has released the mutex, so the woken thread does not run into it.
  queue->Wake();
}

}  // namespace internal
}  // namespace winshim

using winshim::internal::Framed;
using winshim::internal::FramedWindow;

// A null rect stands for the whole client area. The erase flag is ignored.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL) {
  FramedWindow window = Framed(hwnd);
  if (!window.record) return FALSE;
  winshim::internal::AddUpdateRegion(
      *window.record, rect ? *rect : winshim::internal::ClientRectOf(*window.record->frame));
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  FramedWindow window = Framed(hwnd);
  if (!window.record) return FALSE;
  auto& frame = *window.record->frame;
  std::lock_guard<std::mutex> lock(window.queue->mutex);
  if (rect) {
    cairo_rectangle_int_t area = winshim::internal::ToCairo(*rect);
    cairo_region_subtract_rectangle(frame.update.get(), &area);
  } else {
    frame.update.reset(cairo_region_create());
  }
  // The window leaves the list only when nothing is left to paint; after a partial validation it
  // stays listed.
  if (cairo_region_is_empty(frame.update.get()))
    winshim::internal::ForgetDirty(*window.queue, hwnd);
  return TRUE;
}

// Gives the box around the region and leaves the region as it is. Updates at 0, 0, 10, 10 and 50,
// 50, 60, 60 are reported as 0, 0, 60, 60.
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
  FramedWindow window = Framed(hwnd);
  if (!window.record) return FALSE;
  std::lock_guard<std::mutex> lock(window.queue->mutex);
  cairo_region_t* update = window.record->frame->update.get();
  cairo_rectangle_int_t box{0, 0, 0, 0};
  if (!cairo_region_is_empty(update)) cairo_region_get_extents(update, &box);
  if (rect) *rect = RECT{box.x, box.y, box.x + box.width, box.y + box.height};
  return cairo_region_is_empty(update) ? FALSE : TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  FramedWindow window = Framed(hwnd);
  if (!window.record || !paint) return nullptr;
  auto& frame = *window.record->frame;
  winshim::internal::RegionPtr update(cairo_region_create());
  {
    std::lock_guard<std::mutex> lock(window.queue->mutex);
    // Leaves the frame with an empty region, so whatever is invalidated during painting gathers
    // for another WM_PAINT.
    std::swap(update, frame.update);
    winshim::internal::ForgetDirty(*window.queue, hwnd);
  }
  cairo_rectangle_int_t box{0, 0, 0, 0};
  cairo_region_get_extents(update.get(), &box);
  *paint = PAINTSTRUCT{};
  paint->hdc = frame.dc;
  paint->rcPaint = RECT{box.x, box.y, box.x + box.width, box.y + box.height};
  HRGN clip = CreateRectRgn(0, 0, 0, 0);
  // The clip is the exact region, while rcPaint is only the box around it. With no update pending
  // both are empty and drawing has no effect.
  cairo_region_union(clip->region, update.get());
  SelectClipRgn(frame.dc, clip);
  DeleteObject(clip);
  return frame.dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  FramedWindow window = Framed(hwnd);
  if (!window.record || !paint) return FALSE;
  // The DC belongs to the window and is used again, so the clip must not stay for later drawing
  // through GetDC.
  SelectClipRgn(window.record->frame->dc, nullptr);
  cairo_surface_flush(window.record->frame->front.get());
  winshim::internal::Backend().Present(*window.record, paint->rcPaint);
  return TRUE;
}

BOOL GdiFlush() {
  winshim::internal::Backend().Sync();
  return TRUE;
}

// Hands out the same DC as BeginPaint, not a new one, so ReleaseDC has nothing to free.
HDC GetDC(HWND hwnd) {
  FramedWindow window = Framed(hwnd);
  return window.record ? window.record->frame->dc : nullptr;
}

int ReleaseDC(HWND hwnd, HDC hdc) {
  FramedWindow window = Framed(hwnd);
  if (!window.record || hdc != window.record->frame->dc) return 0;
  // Whatever was drawn outside BeginPaint shows now.
  cairo_surface_flush(window.record->frame->front.get());
  winshim::internal::Backend().Present(*window.record,
                                       winshim::internal::ClientRectOf(*window.record->frame));
  return 1;
}

BOOL UpdateLayeredWindow(HWND hwnd, HDC, POINT* position, SIZE* size, HDC source,
                         POINT* source_point, COLORREF, BLENDFUNCTION* blend, DWORD) {
  FramedWindow window = Framed(hwnd);
  if (!window.record) return FALSE;
  auto& frame = *window.record->frame;
  if (!(window.record->ex_style & WS_EX_LAYERED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECT rect = frame.rect;
  if (position) {
    // Moves the far edges by the same distance before the near ones change. A window at 10, 10,
    // 110, 60 moved to 30, 40 becomes 30, 40, 130, 90.
    rect.right += position->x - rect.left;
    rect.bottom += position->y - rect.top;
    rect.left = position->x;
    rect.top = position->y;
  }
  if (size) {
    rect.right = rect.left + size->cx;
    rect.bottom = rect.top + size->cy;
  }
  winshim::internal::SetFrameRect(hwnd, rect);
  // Tests again after the frame change that the window still exists, before anything is drawn into
  // it.
  if (!IsWindow(hwnd)) return FALSE;
  cairo_surface_t* from = source ? winshim::DCSurface(source) : nullptr;
  // Without a source the old picture stays, and the call only moves or resizes the window.
  if (from) {
    cairo_surface_flush(from);
    winshim::internal::CairoPtr cr(cairo_create(frame.front.get()));
    // A masked SOURCE would blend with the old picture: clear, then lay the new one over.
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
    POINT origin = source_point ? *source_point : POINT{0, 0};
    // The negative offset brings source_point to the window's corner: a source point of 5, 5 puts
    // the source at -5, -5.
    cairo_set_source_surface(cr.get(), from, -origin.x, -origin.y);
    double alpha = blend ? blend->SourceConstantAlpha / 255.0 : 1.0;
    cairo_paint_with_alpha(cr.get(), alpha);
    cr.reset();
    cairo_surface_flush(frame.front.get());
  }
  // Must be read before the next line sets the flag.
  const bool first_picture = from && !frame.picture_given;
  if (from) frame.picture_given = true;
  winshim::internal::Backend().Present(*window.record, winshim::internal::ClientRectOf(frame));
  // A layered window shown before it had a picture comes on the screen with it, shaped already.
  if (first_picture && frame.visible && !frame.minimized)
    winshim::internal::Backend().ShowNative(*window.record, true);
  return TRUE;
}
