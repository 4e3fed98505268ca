// Screenshots of the X display the tests run on (Xvfb under xvfb-run), read back with XGetImage
// into cairo images, for tests that check what real windows show.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>

namespace ov_testing {

struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using ScreenImage = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

// A rectangle of the screen of $DISPLAY as an opaque RGB24 image; null when there is no display
// or the rectangle does not lie on the screen.
ScreenImage CaptureScreen(int x, int y, int width, int height);
// The whole screen.
ScreenImage CaptureWholeScreen();
// The contents of one window, as the server holds them: a 32-bit (ARGB) window keeps its
// per-pixel alpha (an ARGB32 image, premultiplied), any other is an opaque RGB24 image. Null when
// the window does not exist.
ScreenImage CaptureWindow(unsigned long window);
// 0x00RRGGBB of one pixel of a captured image, 0xAARRGGBB for an ARGB32 one (0 outside it).
unsigned ScreenPixel(cairo_surface_t* image, int x, int y);
// Writes a captured image as PNG; false on failure.
bool WriteScreenPng(cairo_surface_t* image, const std::string& path);

}  // namespace ov_testing
