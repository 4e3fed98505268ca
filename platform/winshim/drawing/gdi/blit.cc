// AlphaBlend and BitBlt between contexts.
#include <cairo.h>

#include "gdi/gdi_objects.h"

using winshim::internal::BeginDrawing;
using winshim::internal::CairoPtr;
using winshim::internal::SurfacePtr;

namespace {

// The part of a context's surface named in its logical coordinates, or null when the part is
// empty or reaches outside the surface (Windows refuses such a copy too).
SurfacePtr SourcePart(HDC source, int x, int y, int width, int height) {
  cairo_surface_t* surface = source != nullptr ? source->Target() : nullptr;
  if (surface == nullptr || width <= 0 || height <= 0) return nullptr;
  // From logical to surface coordinates: with an origin of 10, logical 30 is column 20.
  x -= source->origin.x;
  y -= source->origin.y;
  // Drawing still pending must reach the pixels first, since OpaqueView reads the memory directly.
  cairo_surface_flush(surface);
  int surface_width = cairo_image_surface_get_width(surface);
  int surface_height = cairo_image_surface_get_height(surface);
  // Subtracting the width instead of adding it to x cannot overflow. On a surface 100 wide, a part
  // of 30 may start at 70 at most.
  if (x < 0 || y < 0 || x > surface_width - width || y > surface_height - height) return nullptr;
  return SurfacePtr(cairo_surface_create_for_rectangle(surface, x, y, width, height));
}

// The same pixels read as opaque: AlphaBlend without AC_SRC_ALPHA ignores the alpha bytes.
SurfacePtr OpaqueView(cairo_surface_t* surface, int x, int y, int width, int height) {
  // Takes surface coordinates and checks nothing, so SourcePart must have accepted the same
  // rectangle.
  unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  // Keeps the parent's stride to step from row to row: with a stride of 400, (2, 3) starts at byte
  // 1208. The view does not own the pixels, so the source surface must outlive it.
  return SurfacePtr(cairo_image_surface_create_for_data(data + y * stride + x * 4,
                                                        CAIRO_FORMAT_RGB24, width, height, stride));
}

}  // namespace

BOOL AlphaBlend(HDC destination, int x, int y, int width, int height, HDC source, int source_x,
                int source_y, int source_width, int source_height, BLENDFUNCTION blend) {
  if (width <= 0 || height <= 0 || blend.BlendOp != AC_SRC_OVER) return FALSE;
  SurfacePtr part = SourcePart(source, source_x, source_y, source_width, source_height);
  if (!part) return FALSE;
  if ((blend.AlphaFormat & AC_SRC_ALPHA) == 0) {
    part = OpaqueView(source->Target(), source_x - source->origin.x, source_y - source->origin.y,
                      source_width, source_height);
  }
  CairoPtr cr = BeginDrawing(destination);
  if (!cr) return FALSE;
  // Fully transparent draws nothing, yet succeeds only once the source and destination have proved
  // usable.
  if (blend.SourceConstantAlpha == 0) return TRUE;
  // Clipped before the transform, in destination coordinates; the padded pattern has no edge, so
  // painting would otherwise cover everything.
  cairo_rectangle(cr.get(), x, y, width, height);
  cairo_clip(cr.get());
  // Moves first and scales second, so the source's corner lands on (x, y); 10 pixels drawn 30 wide
  // scale by 3.
  cairo_translate(cr.get(), x, y);
  cairo_scale(cr.get(), static_cast<double>(width) / source_width,
              static_cast<double>(height) / source_height);
  cairo_set_source_surface(cr.get(), part.get(), 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr.get());
  // Stretching samples only the named part: its edge pixels repeat instead of the neighbours'.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  // Without stretching, nearest sampling takes the pixels unchanged.
  bool stretched = width != source_width || height != source_height;
  cairo_pattern_set_filter(
      pattern, stretched ? winshim::internal::StretchFilter(destination) : CAIRO_FILTER_NEAREST);
  if (blend.SourceConstantAlpha == 255) {
    cairo_paint(cr.get());
  } else {
    cairo_paint_with_alpha(cr.get(), blend.SourceConstantAlpha / 255.0);
  }
  return cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS ? TRUE : FALSE;
}

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int source_x,
            int source_y, DWORD rop) {
  if (rop != SRCCOPY || width <= 0 || height <= 0) return FALSE;
  SurfacePtr part = SourcePart(source, source_x, source_y, width, height);
  if (!part) return FALSE;
  CairoPtr cr = BeginDrawing(destination);
  if (!cr) return FALSE;
  // Replaces the destination pixels, alpha included, instead of blending over them.
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr.get(), part.get(), x, y);
  cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_NEAREST);
  // Filling a rectangle confines the copy; painting with this operator would also clear what lies
  // outside the part.
  cairo_rectangle(cr.get(), x, y, width, height);
  cairo_fill(cr.get());
  return cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS ? TRUE : FALSE;
}
