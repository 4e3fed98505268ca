// Device contexts: a target surface, the selected bitmap and font, a window origin, a clip
// region in device coordinates and the stretch mode.
#include <cairo.h>

#include <atomic>
#include <cmath>
#include <cstdint>

#include "gdi/gdi_objects.h"
#include "winshim/gdi_surface.h"

using winshim::internal::CairoPtr;
using winshim::internal::GdiKind;
using winshim::internal::KindOf;

namespace {

// Holds the state of device contexts and turns it into a ready cairo context for each drawing
// call. A context draws to an attached surface or, failing that, to the bitmap selected into it,
// and Target makes that choice. SelectObject swaps the bitmap or font and passes a region on to
// the clip, and BeginDrawing reads target, clip and origin afresh, so a change shows from the next
// call. SelectObject and DeleteDC keep each non-stock bitmap's count of holders, which
// DeleteObject checks. The dpi kept here is shared by the whole process.
std::atomic<int> g_log_pixels{96};

HBITMAP DefaultBitmap() {
  // Windows gives every new memory context a 1x1 bitmap; one shared stock bitmap stands for it.
  static HBITMAP const bitmap = [] {
    HBITMAP made = winshim::internal::CreateBitmapFromSurface(
        winshim::internal::SurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)));
    // The flag keeps the shared bitmap out of the selection counts and makes DeleteObject refuse
    // it.
    made->stock = true;
    return made;
  }();
  return bitmap;
}

}  // namespace

namespace winshim {
namespace internal {

CairoPtr BeginDrawing(HDC hdc) {
  if (hdc == nullptr) return nullptr;
  cairo_surface_t* target = hdc->Target();
  if (target == nullptr || cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) return nullptr;
  CairoPtr cr(cairo_create(target));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // A clip that is set but empty adds no rectangles, and clipping to an empty path hides
  // everything; only a null clip means unclipped.
  if (hdc->clip) {
    int count = cairo_region_num_rectangles(hdc->clip.get());
    for (int i = 0; i < count; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(hdc->clip.get(), i, &r);
      cairo_rectangle(cr.get(), r.x, r.y, r.width, r.height);
    }
    cairo_clip(cr.get());
  }
  // Translating comes after clipping because the clip is in device coordinates and must not move
  // with the origin. With origin (10, 20), logical point (10, 20) lands on device pixel (0, 0).
  cairo_translate(cr.get(), -hdc->origin.x, -hdc->origin.y);
  return cr;
}

cairo_filter_t StretchFilter(HDC hdc) {
  return hdc->stretch_mode == HALFTONE ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST;
}

// Accepts a null context. The reference points into the font object itself, so it must not be used
// after that font is deleted.
const LOGFONTW& SelectedLogFont(HDC hdc) {
  HFONT font = hdc != nullptr && hdc->font != nullptr
                   ? hdc->font
                   : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  return LogFontOf(font);
}

}  // namespace internal

HDC CreateDCForSurface(cairo_surface_t* surface) {
  if (surface == nullptr) return nullptr;
  HDC hdc = new HDC__();
  // The context takes its own reference, dropped when it is deleted, so the caller still has to
  // release theirs.
  hdc->surface.reset(cairo_surface_reference(surface));
  return hdc;
}

cairo_surface_t* DCSurface(HDC hdc) { return hdc != nullptr ? hdc->Target() : nullptr; }

namespace test {
void SetLogPixels(int dpi) { g_log_pixels = dpi; }
}  // namespace test

}  // namespace winshim

// The result is borrowed: the context or its bitmap keeps the reference, so callers must not
// destroy it.
cairo_surface_t* HDC__::Target() const {
  if (surface) return surface.get();
  return bitmap != nullptr ? bitmap->surface : nullptr;
}

HDC CreateCompatibleDC(HDC /*hdc*/) {
  HDC made = new HDC__();
  made->bitmap = DefaultBitmap();  // stock: shared by every context, never counted
  return made;
}

BOOL DeleteDC(HDC hdc) {
  if (hdc == nullptr) return FALSE;
  // Gives back this context's hold, without which DeleteObject would refuse the bitmap for good.
  if (hdc->bitmap != nullptr && !hdc->bitmap->stock) hdc->bitmap->selected_count--;
  delete hdc;
  return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  if (hdc == nullptr || object == nullptr) return nullptr;
  switch (KindOf(object)) {
    case GdiKind::kBitmap: {
      auto* bitmap = static_cast<HBITMAP>(object);
      if (hdc->surface) return nullptr;  // a window's context keeps its front buffer
      HBITMAP previous = hdc->bitmap;
      // The old bitmap is released before the new one is counted, so selecting the same bitmap
      // again goes 1, 0, 1 and leaves the count unchanged.
      if (previous != nullptr && !previous->stock) previous->selected_count--;
      hdc->bitmap = bitmap;
      if (!bitmap->stock) bitmap->selected_count++;
      return previous;
    }
    case GdiKind::kFont: {
      // An unset font is reported as the stock one, so the caller has a real handle to select back
      // later.
      HFONT previous =
          hdc->font != nullptr ? hdc->font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
      hdc->font = static_cast<HFONT>(object);
      return previous;
    }
    case GdiKind::kRegion: {
      // The region is copied into the clip and stays the caller's. What comes back is the region
      // type cast to a handle, not an object, so it must not be selected or deleted.
      int kind = SelectClipRgn(hdc, static_cast<HRGN>(object));
      return reinterpret_cast<HGDIOBJ>(static_cast<LONG_PTR>(kind));
    }
  }
  return nullptr;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  if (hdc == nullptr) return nullptr;
  if (type == OBJ_BITMAP) return hdc->bitmap;
  if (type == OBJ_FONT) return hdc->font != nullptr ? hdc->font : GetStockObject(DEFAULT_GUI_FONT);
  return nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
  if (object == nullptr) return FALSE;
  switch (KindOf(object)) {
    case GdiKind::kBitmap: {
      auto* bitmap = static_cast<HBITMAP>(object);
      // A bitmap must be deselected from every context, or those contexts deleted, before it can
      // be deleted.
      if (bitmap->stock || bitmap->selected_count > 0) return FALSE;
      delete bitmap;
      return TRUE;
    }
    case GdiKind::kFont: {
      auto* font = static_cast<HFONT>(object);
      // Deleting the stock font reports success but leaves it alive, whereas the stock bitmap
      // above reports failure.
      if (font->stock) return TRUE;
      delete font;
      return TRUE;
    }
    case GdiKind::kRegion:
      delete static_cast<HRGN>(object);
      return TRUE;
  }
  return FALSE;
}

int GetDeviceCaps(HDC /*hdc*/, int index) {
  if (index == LOGPIXELSX || index == LOGPIXELSY) return g_log_pixels;
  return 0;
}

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  // Two 32-bit factors multiply to at most 2^62 in magnitude, so the 64-bit product cannot
  // overflow.
  std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  std::int64_t half = std::llabs(denominator) / 2;
  bool negative = (product < 0) != (denominator < 0);
  // Adding half the divisor to the magnitude rounds to nearest, with halves away from zero: -7 * 1
  // / 2 gives (7 + 1) / 2 = 4, then -4.
  std::int64_t magnitude = (std::llabs(product) + half) / std::llabs(denominator);
  std::int64_t result = negative ? -magnitude : magnitude;
  // Overflow gives -1, as a zero denominator does; -1 can also be a true result, so it does not
  // prove failure.
  if (result > INT32_MAX || result < INT32_MIN) return -1;
  return static_cast<int>(result);
}

BOOL GetWindowOrgEx(HDC hdc, POINT* origin) {
  if (hdc == nullptr || origin == nullptr) return FALSE;
  *origin = hdc->origin;
  return TRUE;
}

BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* previous) {
  if (hdc == nullptr) return FALSE;
  if (previous != nullptr) *previous = hdc->origin;
  hdc->origin = POINT{x, y};
  return TRUE;
}

BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, POINT* previous) {
  if (hdc == nullptr) return FALSE;
  // SetWindowOrgEx stores the origin from before the shift in `previous`.
  return SetWindowOrgEx(hdc, hdc->origin.x + dx, hdc->origin.y + dy, previous);
}

int SetStretchBltMode(HDC hdc, int mode) {
  // Zero reports failure, so it is never accepted as a mode. Any positive value is stored, and
  // StretchFilter treats all but HALFTONE as nearest.
  if (hdc == nullptr || mode <= 0) return 0;
  int previous = hdc->stretch_mode;
  hdc->stretch_mode = mode;
  return previous;
}

int GetStretchBltMode(HDC hdc) { return hdc != nullptr ? hdc->stretch_mode : 0; }
