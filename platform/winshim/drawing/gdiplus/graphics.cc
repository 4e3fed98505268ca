// GDI+ graphics on a device context: fills and lines (no smoothing, as GDI+'s default mode).
#include <cairo.h>

#include <atomic>
#include <cmath>

#include "gdi/gdi_objects.h"
#include "winshim/gdiplus.h"

namespace Gdiplus {
namespace {

void SetSourceColor(cairo_t* cr, const Color& color) {
  cairo_set_source_rgba(cr, color.GetR() / 255.0, color.GetG() / 255.0, color.GetB() / 255.0,
                        color.GetA() / 255.0);
}

// Strokes of odd integer width sit on pixel centres.
double StrokeOffset(REAL width) {
  // Width 1 gives 0.5 and width 2 gives 0; 1.5 rounds to 2 but differs from it, so it gives 0 as
  // well. Without the shift, a line of width 1 on an integer coordinate would straddle two pixel
  // rows or columns.
  long rounded = std::lround(width);
  return (std::fabs(width - rounded) < 1e-6 && rounded % 2 == 1) ? 0.5 : 0.0;
}

}  // namespace

// Does the shared work of the outline methods. build_path receives the context and the offset and
// should only add to the path, since the pen is already set up and the stroke follows.
template <typename PathBuilder>
Status Graphics::Stroke(const Pen* pen, PathBuilder build_path) {
  if (pen == nullptr) return InvalidParameter;
  winshim::internal::CairoPtr cr = winshim::internal::BeginDrawing(hdc_);
  if (!cr) return InvalidParameter;
  cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr.get(), pen->GetWidth());
  cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_MITER);
  SetSourceColor(cr.get(), pen->GetColor());
  build_path(cr.get(), StrokeOffset(pen->GetWidth()));
  cairo_stroke(cr.get());
  return Ok;
}

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void* /*output*/) {
  if (token == nullptr || input == nullptr) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  // Atomic, so concurrent startups get different tokens; the first one is 1.
  static std::atomic<ULONG_PTR> next_token{0};
  *token = ++next_token;
  return Ok;
}

void GdiplusShutdown(ULONG_PTR /*token*/) {}

// The context opened here only tests whether the device can be drawn on and is dropped at once;
// each drawing method opens its own.
Graphics::Graphics(HDC hdc)
    : hdc_(hdc), status_(winshim::internal::BeginDrawing(hdc) ? Ok : InvalidParameter) {}

Graphics::~Graphics() = default;

Status Graphics::FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height) {
  // The casts select the REAL overload; with INT arguments this would call itself.
  return FillRectangle(brush, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                       static_cast<REAL>(height));
}

Status Graphics::FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height) {
  if (brush == nullptr) return InvalidParameter;
  winshim::internal::CairoPtr cr = winshim::internal::BeginDrawing(hdc_);
  if (!cr) return InvalidParameter;
  // Checked after the brush and the device, so those errors are reported even for an empty
  // rectangle.
  if (width <= 0 || height <= 0) return Ok;
  cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
  SetSourceColor(cr.get(), brush->GetSourceColor());
  cairo_rectangle(cr.get(), x, y, width, height);
  cairo_fill(cr.get());
  return Ok;
}

Status Graphics::DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2) {
  return Stroke(pen, [=](cairo_t* cr, double offset) {
    cairo_move_to(cr, x1 + offset, y1 + offset);
    cairo_line_to(cr, x2 + offset, y2 + offset);
  });
}

Status Graphics::DrawRectangle(const Pen* pen, INT x, INT y, INT width, INT height) {
  // With a pen of width 1, x = 0 and width = 10, the edges run along 0.5 and 10.5, so the outline
  // covers 11 pixel columns, 0 to 10.
  return Stroke(pen, [=](cairo_t* cr, double offset) {
    cairo_rectangle(cr, x + offset, y + offset, width, height);
  });
}

}  // namespace Gdiplus
