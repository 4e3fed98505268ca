#pragma once

#include <cstdint>
#include <string>

#include "winshim/windows.h"

namespace ui {

// GDI DT_ style bits understood by DrawText and MeasureText.
enum TextStyle : uint32_t {
  kTextCenter = 0x1,
  kTextRight = 0x2,
  kTextVerticalCenter = 0x4,
  kTextBottom = 0x8,
  kTextSingleLine = 0x20,
  kTextNoClip = 0x100,
  kTextEndEllipsis = 0x8000,
};

// Stateless drawing on a window's off-screen context: nine-grid pictures with tiling and a fade,
// colour fills, and text with the fonts of the global font table. Failures of single drawing
// calls are ignored; what can be drawn is drawn.
class RenderHelpers {
 public:
  RenderHelpers() = delete;

  // Draws `bitmap`'s `source` part into `dest` through the nine-grid `corner` (left, top, right,
  // bottom border widths), tiling the middle when asked, with constant opacity `fade`. Only the
  // parts that meet `paint` are copied.
  static void DrawImage(HDC dc, const RECT& paint, HBITMAP bitmap, const RECT& dest,
                        const RECT& source, const RECT& corner, uint8_t fade, bool xtiled,
                        bool ytiled);
  // Fills with an ARGB colour whose alpha is scaled by `alpha` / 255 (255 or more: unchanged).
  static void FillColor(HDC dc, const RECT& rect, uint32_t argb, int alpha);
  static void FillColorByName(HDC dc, const RECT& rect, const std::u16string& name, int alpha);
  // Draws with the font `font_id` of the global table (the context's font for an id without a
  // usable record), colour red, green and blue with alpha `alpha` (255 is drawn as 254).
  static void DrawText(HDC dc, const RECT& rect, const std::u16string& text, uint32_t argb,
                       int font_id, uint32_t style, int alpha, bool line_limit);
  // The laid-out bounds, one pixel wider and higher than measured; `width` -1 is unbounded.
  static RECT MeasureText(HDC dc, const std::u16string& text, int font_id, uint32_t style,
                          int width);
};

}  // namespace ui
