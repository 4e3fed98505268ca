// What the GDI handles point to, and the drawing set-up every GDI and GDI+ call shares.
#pragma once

#include <cairo.h>

#include <memory>

#include "winshim/wingdi.h"

namespace winshim {
namespace internal {

enum class GdiKind : int { kBitmap = 1, kFont = 2, kRegion = 3 };

struct CairoDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
  void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoDeleter>;
using RegionPtr = std::unique_ptr<cairo_region_t, CairoDeleter>;

// The kind of a GDI object from its handle (every object starts with its kind).
GdiKind KindOf(HGDIOBJ object);

// A bitmap created through the stand-in owns one reference to its ARGB32 image surface.
HBITMAP CreateBitmapFromSurface(SurfacePtr surface);

// A cairo context on the DC's target, with the DC's clip (device coordinates) and window origin
// applied; null when the DC has no usable target.
CairoPtr BeginDrawing(HDC hdc);

// The cairo filter the DC's stretch mode asks for.
cairo_filter_t StretchFilter(HDC hdc);

// The font selected into the DC (the stock GUI font when none is).
const LOGFONTW& SelectedLogFont(HDC hdc);
const LOGFONTW& LogFontOf(HFONT font);

}  // namespace internal
}  // namespace winshim

// Every GDI object starts with its kind, so a HGDIOBJ can be told apart (standard layout).
struct HBITMAP__ {
  ~HBITMAP__() { cairo_surface_destroy(surface); }
  winshim::internal::GdiKind kind = winshim::internal::GdiKind::kBitmap;
  cairo_surface_t* surface = nullptr;  // owned reference, ARGB32
  int selected_count = 0;              // contexts that hold it
  bool stock = false;
};

struct HFONT__ {
  winshim::internal::GdiKind kind = winshim::internal::GdiKind::kFont;
  LOGFONTW logfont{};
  bool stock = false;
};

struct HRGN__ {
  ~HRGN__() { cairo_region_destroy(region); }
  winshim::internal::GdiKind kind = winshim::internal::GdiKind::kRegion;
  cairo_region_t* region = nullptr;  // owned, never null once made
};

struct HDC__ {
  // What drawing goes to: the attached surface of a window's context, else the selected bitmap.
  cairo_surface_t* Target() const;

  winshim::internal::SurfacePtr surface;
  HBITMAP bitmap = nullptr;
  HFONT font = nullptr;
  POINT origin{0, 0};
  winshim::internal::RegionPtr clip;  // device coordinates; none = unclipped
  int stretch_mode = BLACKONWHITE;
};
