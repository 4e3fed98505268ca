// Bitmaps: 32-bit DIB sections as cairo ARGB32 image surfaces (B, G, R, A bytes in memory,
// premultiplied, rows top-down).
#include <cairo.h>

#include <cstdlib>

#include "gdi/gdi_objects.h"
#include "winshim/gdi_surface.h"

namespace {

// Larger sections are refused: nothing the UI draws comes near, and a size from a caller must not
// decide an unbounded allocation.
constexpr long long kMaxSectionPixels = 64LL * 1024 * 1024;

}  // namespace

namespace winshim {
namespace internal {

// Reads the kind through the handle's own address, which works only while `kind` stays the first
// member of every object struct. The handle must not be null; callers here test that first.
GdiKind KindOf(HGDIOBJ object) { return *static_cast<const GdiKind*>(object); }

// Takes over the surface: on failure the smart pointer drops it, on success release() hands the
// reference to the bitmap, whose destructor gives it up.
HBITMAP CreateBitmapFromSurface(SurfacePtr surface) {
  if (!surface || cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  HBITMAP bitmap = new HBITMAP__();
  bitmap->surface = surface.release();
  return bitmap;
}

}  // namespace internal

cairo_surface_t* BitmapSurface(HBITMAP bitmap) {
  return bitmap != nullptr ? bitmap->surface : nullptr;
}

namespace test {

bool WriteBitmapPng(HBITMAP bitmap, const std::string& path) {
  if (bitmap == nullptr) return false;
  // Completes any pending drawing on the surface before its pixels are written out.
  cairo_surface_flush(bitmap->surface);
  return cairo_surface_write_to_png(bitmap->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace test
}  // namespace winshim

HBITMAP CreateDIBSection(HDC /*hdc*/, const BITMAPINFO* info, UINT usage, void** bits,
                         HANDLE section, DWORD /*offset*/) {
  // Cleared before any check, so every refusal leaves the caller with a null pointer rather than a
  // stale one.
  if (bits != nullptr) *bits = nullptr;
  if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr) return nullptr;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  // A larger biSize is accepted, since later header versions begin with these same fields.
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biBitCount != 32 ||
      header.biCompression != BI_RGB || header.biPlanes != 1)
    return nullptr;
  long long width = header.biWidth;
  // Widened before taking the absolute value, because the lowest 32-bit height has no positive
  // 32-bit counterpart. The sign is then dropped: 20 and -20 both give 20 rows.
  long long height = std::llabs(static_cast<long long>(header.biHeight));
  // The product is computed in 64 bits, and the limit itself is allowed: 8192 x 8192 is exactly 64
  // * 1024 * 1024 pixels and passes.
  if (width <= 0 || height <= 0 || width * height > kMaxSectionPixels) return nullptr;
  HBITMAP bitmap = winshim::internal::CreateBitmapFromSurface(
      winshim::internal::SurfacePtr(cairo_image_surface_create(
          CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height))));
  // The pointer leads straight into the surface's memory, so it is valid only while the bitmap
  // lives and must not be freed by the caller.
  if (bitmap != nullptr && bits != nullptr) *bits = cairo_image_surface_get_data(bitmap->surface);
  return bitmap;
}

// A null buffer asks for the size needed. A buffer that is too small gets 0 and is left untouched,
// so a caller never sees a partly filled record.
int GetObjectW(HGDIOBJ object, int size, void* buffer) {
  if (object == nullptr) return 0;
  switch (winshim::internal::KindOf(object)) {
    case winshim::internal::GdiKind::kFont: {
      if (buffer == nullptr) return sizeof(LOGFONTW);
      if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
      *static_cast<LOGFONTW*>(buffer) = static_cast<HFONT>(object)->logfont;
      return sizeof(LOGFONTW);
    }
    case winshim::internal::GdiKind::kBitmap: {
      if (buffer == nullptr) return sizeof(BITMAP);
      if (size < static_cast<int>(sizeof(BITMAP))) return 0;
      cairo_surface_t* surface = static_cast<HBITMAP>(object)->surface;
      BITMAP* out = static_cast<BITMAP*>(buffer);
      out->bmType = 0;
      out->bmWidth = cairo_image_surface_get_width(surface);
      out->bmHeight = cairo_image_surface_get_height(surface);
      // The row length is cairo's own stride, which callers should use to step from row to row.
      out->bmWidthBytes = cairo_image_surface_get_stride(surface);
      out->bmPlanes = 1;
      out->bmBitsPixel = 32;
      // These are the live pixels, not a copy; writing through them changes the bitmap.
      out->bmBits = cairo_image_surface_get_data(surface);
      return sizeof(BITMAP);
    }
    case winshim::internal::GdiKind::kRegion:
      return 0;
  }
  return 0;
}
