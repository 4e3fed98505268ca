/*
 * Paints pictures with GDI alpha blending, and fills and text with GDI+, onto a context owned by
 * the caller. A picture is split by its corner widths into a middle and up to eight border parts,
 * all copied through one Blitter that skips parts outside the paint rectangle. Drawing and
 * measuring text share the same font lookup and start from the same typographic format, while each
 * sets its own flags and layout box.
 */
#include "ui/render/render_helpers.h"

#include <algorithm>
#include <memory>

#include "ui/resources/global_registry.h"
#include "winshim/gdiplus.h"

namespace ui {
namespace {

// MeasureText passes the length 2 along with this text, so the two must change together.
constexpr char16_t kSingleLineSample[] = u"测试";
constexpr char16_t kNewSongFace[] = u"新宋体";

// IntersectRect reports FALSE for an empty overlap, so rectangles that only share an edge, or an
// empty or inverted one, do not meet.
bool Meets(const RECT& a, const RECT& b) {
  RECT common;
  return IntersectRect(&common, &a, &b) != FALSE;
}

// One copy of a part of the memory context's bitmap onto dc, when the target meets the paint
// rectangle.
struct Blitter {
  HDC dc;
  HDC memory;
  // Held by reference, so the blitter must not outlive the caller's rectangle.
  const RECT& paint;
  BLENDFUNCTION blend;

  void Copy(const RECT& target, int source_x, int source_y, int source_width,
            int source_height) const {
    if (!Meets(target, paint)) return;
    // Source and target sizes may differ; AlphaBlend then stretches the part to fit.
    AlphaBlend(dc, target.left, target.top, target.right - target.left, target.bottom - target.top,
               memory, source_x, source_y, source_width, source_height, blend);
  }
};

// The middle of the nine-grid, stretched or tiled. A tiled axis whose source middle is empty has
// no tile size: nothing is drawn rather than dividing by it.
void DrawMiddle(const Blitter& blit, const RECT& target, const RECT& source_middle, bool xtiled,
                bool ytiled) {
  const int tile_width = source_middle.right - source_middle.left;
  const int tile_height = source_middle.bottom - source_middle.top;
  // The tile size is also the loop step below: a zero step would never reach the far edge.
  if ((xtiled && tile_width <= 0) || (ytiled && tile_height <= 0)) return;
  if (!Meets(target, blit.paint)) return;
  if (!xtiled && !ytiled) {
    blit.Copy(target, source_middle.left, source_middle.top, tile_width, tile_height);
  } else if (xtiled && !ytiled) {
    for (int left = target.left; left < target.right; left += tile_width) {
      // The last tile is cropped, not squeezed: a target from 0 to 25 with 10-pixel tiles gives
      // 0-10, 10-20 and 20-25, and the last copy takes just 5 source pixels. The other axis is
      // stretched to the full target height.
      int right = std::min(left + tile_width, static_cast<int>(target.right));
      blit.Copy(RECT{left, target.top, right, target.bottom}, source_middle.left, source_middle.top,
                right - left, tile_height);
    }
  } else if (!xtiled && ytiled) {
    for (int top = target.top; top < target.bottom; top += tile_height) {
      int bottom = std::min(top + tile_height, static_cast<int>(target.bottom));
      blit.Copy(RECT{target.left, top, target.right, bottom}, source_middle.left, source_middle.top,
                tile_width, bottom - top);
    }
  } else {
    for (int top = target.top; top < target.bottom; top += tile_height) {
      int bottom = std::min(top + tile_height, static_cast<int>(target.bottom));
      for (int left = target.left; left < target.right; left += tile_width) {
        int right = std::min(left + tile_width, static_cast<int>(target.right));
        blit.Copy(RECT{left, top, right, bottom}, source_middle.left, source_middle.top,
                  right - left, bottom - top);
      }
    }
  }
}

// The eight border parts, in drawing order.
void DrawBorders(const Blitter& blit, const RECT& d, const RECT& s, const RECT& c) {
  // What the side widths leave of the source: a picture 30 wide with left and right 10 has a
  // middle of 10.
  const int middle_width = s.right - s.left - c.left - c.right;
  const int middle_height = s.bottom - s.top - c.top - c.bottom;
  // Corner parts have equal source and target sizes and so keep their scale, and need both of
  // their widths above zero. Edge parts need only their own thickness and stretch along the other
  // axis, whatever the tiling flags say. With a destination 100 wide and side widths of 10, the
  // top edge covers 10 to 90.
  struct Part {
    bool drawn;
    RECT target;
    int source_x, source_y, source_width, source_height;
  } parts[] = {
      {c.left > 0 && c.top > 0,
       {d.left, d.top, d.left + c.left, d.top + c.top},
       s.left,
       s.top,
       c.left,
       c.top},
      {c.top > 0,
       {d.left + c.left, d.top, d.right - c.right, d.top + c.top},
       s.left + c.left,
       s.top,
       middle_width,
       c.top},
      {c.right > 0 && c.top > 0,
       {d.right - c.right, d.top, d.right, d.top + c.top},
       s.right - c.right,
       s.top,
       c.right,
       c.top},
      {c.left > 0,
       {d.left, d.top + c.top, d.left + c.left, d.bottom - c.bottom},
       s.left,
       s.top + c.top,
       c.left,
       middle_height},
      {c.right > 0,
       {d.right - c.right, d.top + c.top, d.right, d.bottom - c.bottom},
       s.right - c.right,
       s.top + c.top,
       c.right,
       middle_height},
      {c.left > 0 && c.bottom > 0,
       {d.left, d.bottom - c.bottom, d.left + c.left, d.bottom},
       s.left,
       s.bottom - c.bottom,
       c.left,
       c.bottom},
      {c.bottom > 0,
       {d.left + c.left, d.bottom - c.bottom, d.right - c.right, d.bottom},
       s.left + c.left,
       s.bottom - c.bottom,
       middle_width,
       c.bottom},
      {c.right > 0 && c.bottom > 0,
       {d.right - c.right, d.bottom - c.bottom, d.right, d.bottom},
       s.right - c.right,
       s.bottom - c.bottom,
       c.right,
       c.bottom},
  };
  for (const Part& part : parts) {
    if (part.drawn)
      blit.Copy(part.target, part.source_x, part.source_y, part.source_width, part.source_height);
  }
}

// The font of the table entry, or the context's own font for an id without a usable record.
std::unique_ptr<Gdiplus::Font> FontFor(HDC dc, int font_id) {
  const FontRecord* record = GlobalRegistry::GetFontRecord(font_id);
  LOGFONTW logfont{};
  // GetObjectW returns the number of bytes written, so anything but the full structure size counts
  // as a failed lookup and falls through to the context's font.
  if (record != nullptr && record->handle != nullptr &&
      GetObjectW(record->handle, sizeof(logfont), &logfont) == sizeof(logfont)) {
    return std::make_unique<Gdiplus::Font>(dc, &logfont);
  }
  return std::make_unique<Gdiplus::Font>(dc);
}

std::unique_ptr<Gdiplus::StringFormat> TypographicFormat() {
  // GenericTypographic returns a shared object; the clone lets callers change flags and alignment
  // without affecting other users, and the unique_ptr owns it.
  return std::unique_ptr<Gdiplus::StringFormat>(
      Gdiplus::StringFormat::GenericTypographic()->Clone());
}

}  // namespace

void RenderHelpers::DrawImage(HDC dc, const RECT& paint, HBITMAP bitmap, const RECT& dest,
                              const RECT& source, const RECT& corner, uint8_t fade, bool xtiled,
                              bool ytiled) {
  if (bitmap == nullptr || !Meets(dest, paint)) return;
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
  // The mode belongs to the caller's context, so the old one is kept and put back at the end.
  int old_mode = SetStretchBltMode(dc, HALFTONE);
  // AC_SRC_ALPHA makes AlphaBlend use the bitmap's own alpha, which expects premultiplied colours;
  // fade scales it further, and 255 adds no fading.
  Blitter blit{dc, memory, paint, BLENDFUNCTION{AC_SRC_OVER, 0, fade, AC_SRC_ALPHA}};

  // Corner widths that use up the destination leave this rectangle empty or inverted, and
  // DrawMiddle then draws nothing.
  RECT target{dest.left + corner.left, dest.top + corner.top, dest.right - corner.right,
              dest.bottom - corner.bottom};
  RECT source_middle{source.left + corner.left, source.top + corner.top,
                     source.right - corner.right, source.bottom - corner.bottom};
  DrawMiddle(blit, target, source_middle, xtiled, ytiled);
  DrawBorders(blit, dest, source, corner);

  SetStretchBltMode(dc, old_mode);
  // The bitmap must leave the memory context before that is deleted, since a bitmap can be
  // selected into only one context at a time.
  SelectObject(memory, old_bitmap);
  DeleteDC(memory);
}

void RenderHelpers::FillColor(HDC dc, const RECT& rect, uint32_t argb, int alpha) {
  if (alpha < 255) {
    // Scales the colour's own alpha: 0x80FF0000 with alpha 128 gives 128 * 128 / 255, cut to 64,
    // so 0x40FF0000. A negative alpha counts as 0, and 255 or more leaves the colour unchanged.
    uint32_t scaled = static_cast<uint32_t>((argb >> 24) * (std::max(alpha, 0) / 255.0));
    argb = (scaled << 24) | (argb & 0x00FFFFFF);
  }
  Gdiplus::Graphics graphics(dc);
  Gdiplus::SolidBrush brush{Gdiplus::Color(argb)};
  graphics.FillRectangle(&brush, static_cast<INT>(rect.left), static_cast<INT>(rect.top),
                         static_cast<INT>(rect.right - rect.left),
                         static_cast<INT>(rect.bottom - rect.top));
}

void RenderHelpers::FillColorByName(HDC dc, const RECT& rect, const std::u16string& name,
                                    int alpha) {
  // An empty name means no fill at all, so the colour table is not asked.
  if (!name.empty()) FillColor(dc, rect, GlobalRegistry::GetTextColor(name), alpha);
}

void RenderHelpers::DrawText(HDC dc, const RECT& rect, const std::u16string& text, uint32_t argb,
                             int font_id, uint32_t style, int alpha, bool line_limit) {
  if (text.empty()) return;
  Gdiplus::Graphics graphics(dc);
  std::unique_ptr<Gdiplus::Font> font = FontFor(dc, font_id);
  // The text's opacity comes from alpha alone; the top byte of argb is dropped. Full opacity is
  // lowered by one step, so 0xFF112233 with alpha 255 is drawn as 0xFE112233.
  uint32_t brush_alpha = alpha == 255 ? 254u : static_cast<uint32_t>(alpha) & 0xFF;
  Gdiplus::SolidBrush brush{Gdiplus::Color((brush_alpha << 24) | (argb & 0x00FFFFFF))};

  std::unique_ptr<Gdiplus::StringFormat> format = TypographicFormat();
  if (style & kTextEndEllipsis) format->SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
  INT flags = 0;
  if (style & kTextNoClip) flags |= Gdiplus::StringFormatFlagsNoClip;
  if (style & kTextSingleLine) flags |= Gdiplus::StringFormatFlagsNoWrap;
  if (line_limit) flags |= Gdiplus::StringFormatFlagsLineLimit;
  // Replaces the whole flag set, including what the typographic format carried; MeasureText adds
  // to those flags instead.
  format->SetFormatFlags(flags);
  // Centre wins when both the centre and right bits are set.
  format->SetAlignment((style & kTextCenter)  ? Gdiplus::StringAlignmentCenter
                       : (style & kTextRight) ? Gdiplus::StringAlignmentFar
                                              : Gdiplus::StringAlignmentNear);

  Gdiplus::RectF layout(static_cast<Gdiplus::REAL>(rect.left), static_cast<Gdiplus::REAL>(rect.top),
                        static_cast<Gdiplus::REAL>(rect.right - rect.left),
                        static_cast<Gdiplus::REAL>(rect.bottom - rect.top));
  if (style & kTextVerticalCenter) {
    format->SetLineAlignment(Gdiplus::StringAlignmentCenter);
    const FontRecord* record = GlobalRegistry::GetFontRecord(font_id);
    // Moves this face down one pixel when the rectangle has room: a record size of 12 needs a
    // height of at least 14. The layout box shifts without changing its height.
    if (record != nullptr && record->face == kNewSongFace &&
        rect.bottom - rect.top >= record->size + 2) {
      layout.Y += 1;
    }
  } else if (style & kTextBottom) {
    format->SetLineAlignment(Gdiplus::StringAlignmentFar);
  } else {
    format->SetLineAlignment(Gdiplus::StringAlignmentNear);
  }
  graphics.DrawString(text.c_str(), static_cast<INT>(text.size()), font.get(), layout, format.get(),
                      &brush);
}

RECT RenderHelpers::MeasureText(HDC dc, const std::u16string& text, int font_id, uint32_t style,
                                int width) {
  Gdiplus::Graphics graphics(dc);
  std::unique_ptr<Gdiplus::Font> font = FontFor(dc, font_id);
  std::unique_ptr<Gdiplus::StringFormat> format = TypographicFormat();
  if (style & kTextSingleLine)
    format->SetFormatFlags(format->GetFormatFlags() | Gdiplus::StringFormatFlagsNoWrap);

  // Stays all zero for a width of -1, which GDI+ takes as no limit in either direction.
  Gdiplus::RectF layout;
  if (width != -1) {
    Gdiplus::REAL height = 0;
    // A single line is measured in a box as high as the sample text in the same font. Otherwise
    // the height stays 0, which leaves it unlimited so that text can wrap at the given width.
    if (style & kTextSingleLine) {
      Gdiplus::RectF sample;
      graphics.MeasureString(kSingleLineSample, 2, font.get(), Gdiplus::RectF(), format.get(),
                             &sample);
      height = sample.Height;
    }
    layout = Gdiplus::RectF(0, 0, static_cast<Gdiplus::REAL>(width), height);
  }
  Gdiplus::RectF bounds;
  graphics.MeasureString(text.c_str(), static_cast<INT>(text.size()), font.get(), layout,
                         format.get(), &bounds);
  // The casts cut off fractions, so 1 is added first to keep the far edges from falling short: X 0
  // with width 20.3 gives a right edge of 21, and so does exactly 20.
  return RECT{static_cast<LONG>(bounds.X), static_cast<LONG>(bounds.Y),
              static_cast<LONG>(bounds.X + bounds.Width + 1),
              static_cast<LONG>(bounds.Y + bounds.Height + 1)};
}

}  // namespace ui
