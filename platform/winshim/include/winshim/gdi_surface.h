// Bridges between the GDI stand-in and cairo, for the stand-in's own window code and for tests
// that read pixels back. Not part of the Win32 surface the installer's code uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "winshim/wingdi.h"

typedef struct _cairo_surface cairo_surface_t;

namespace winshim {

// The premultiplied B, G, R, A pixel at (x, y) of a 32-bit DIB section's bits (rows top-down).
inline std::uint32_t* PixelAt(void* bits, int width, int x, int y) {
  return static_cast<std::uint32_t*>(bits) + static_cast<std::ptrdiff_t>(y) * width + x;
}

// The ARGB32 image surface behind a bitmap (not referenced for the caller).
cairo_surface_t* BitmapSurface(HBITMAP bitmap);
// A context that draws onto `surface` (a window's front buffer); the surface is referenced until
// DeleteDC.
HDC CreateDCForSurface(cairo_surface_t* surface);
// The surface a context draws on now.
cairo_surface_t* DCSurface(HDC hdc);

namespace test {

// The next CreateFontIndirectW fails.
void FailNextFontCreation();
// What GetDeviceCaps reports for LOGPIXELSX/Y (96 unless set).
void SetLogPixels(int dpi);
// The family fontconfig picks for a LOGFONTW face through the stand-in's aliases.
std::string ResolvedFontFamily(const LOGFONTW& logfont);
// Writes a bitmap as PNG; false on failure.
bool WriteBitmapPng(HBITMAP bitmap, const std::string& path);

}  // namespace test
}  // namespace winshim
