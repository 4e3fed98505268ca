// A 32-bit off-screen canvas for drawing tests of the GDI stand-in and the code drawn with it.
// Header-only: only tests that link winshim include it.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "winshim/gdi_surface.h"
#include "winshim/windows.h"

namespace ov_testing {

// A memory context with a zeroed DIB section selected, as a window's double buffer.
class DibCanvas {
 public:
  DibCanvas(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    dc_ = CreateCompatibleDC(nullptr);
    old_ = SelectObject(dc_, bitmap_);
  }
  ~DibCanvas() {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }
  DibCanvas(const DibCanvas&) = delete;
  DibCanvas& operator=(const DibCanvas&) = delete;

  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Premultiplied 0xAARRGGBB.
  uint32_t Pixel(int x, int y) const {
    cairo_surface_flush(winshim::BitmapSurface(bitmap_));
    return *winshim::PixelAt(bits_, width_, x, y);
  }
  // Sets every pixel from a function of its place (premultiplied values).
  void Paint(const std::function<uint32_t(int x, int y)>& pixel) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) *winshim::PixelAt(bits_, width_, x, y) = pixel(x, y);
    cairo_surface_mark_dirty(winshim::BitmapSurface(bitmap_));
  }
  // The bounding box of pixels with any alpha; empty (right < left) when nothing is drawn.
  RECT InkBounds() const {
    RECT ink{width_, height_, -1, -1};
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        if (Pixel(x, y) >> 24) {
          ink.left = std::min<LONG>(ink.left, x);
          ink.top = std::min<LONG>(ink.top, y);
          ink.right = std::max<LONG>(ink.right, x);
          ink.bottom = std::max<LONG>(ink.bottom, y);
        }
    return ink;
  }
  uint32_t MaxAlpha() const {
    uint32_t most = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) most = std::max(most, Pixel(x, y) >> 24);
    return most;
  }

 private:
  int width_;
  int height_;
  void* bits_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

}  // namespace ov_testing
