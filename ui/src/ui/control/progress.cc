/*
 * Turns a value between two bounds into a filled rectangle and paints it. The setters, which the
 * markup attributes also go through, store their input and ask for a repaint without checking the
 * range. Painting starts in PaintStateImage, which first lets Normalize repair the bounds and the
 * value, then has PaintProgress take the rectangle from GetProgressPos and draw the colour with
 * the image above it.
 */
#include "ui/control/progress.h"

#include <algorithm>

#include "ui/markup/control_factory.h"
#include "ui/utils/ui_string_util.h"
#include "winshim/gdiplus.h"

namespace ui {

Progress::Progress() {
  fixed_height_ = 12;
  text_style_ = kTextCenter | kTextSingleLine;
}

void Progress::SetAttribute(const std::u16string& name, const std::u16string& value) {
  if (name == u"hor") {
    SetHorizontal(value == u"true");
  } else if (name == u"min") {
    SetMinValue(static_cast<int>(ReadDecimal(value, 0, nullptr)));
  } else if (name == u"max") {
    SetMaxValue(static_cast<int>(ReadDecimal(value, 0, nullptr)));
  } else if (name == u"value") {
    SetValue(static_cast<double>(ReadDecimal(value, 0, nullptr)));
  } else if (name == u"isstretchfore") {
    SetStretchForeImage(value == u"true");
  } else if (name == u"progresscolor") {
    size_t start = 0;
    while (start < value.size() && value[start] <= u' ') ++start;
    SetProgressColor(value.substr(start));
  } else if (name == u"progressimage") {
    SetProgressImage(value);
  } else {
    Label::SetAttribute(name, value);
  }
}

void Progress::SetValue(double value) {
  value_ = value;
  Invalidate();
}

void Progress::SetMinValue(int minimum) {
  min_ = minimum;
  Invalidate();
}

void Progress::SetMaxValue(int maximum) {
  max_ = maximum;
  Invalidate();
}

void Progress::SetHorizontal(bool horizontal) {
  if (horizontal == horizontal_) return;
  horizontal_ = horizontal;
  Invalidate();
}

void Progress::SetStretchForeImage(bool stretch) {
  if (stretch == stretch_fore_) return;
  stretch_fore_ = stretch;
  Invalidate();
}

void Progress::SetProgressColor(const std::u16string& name) {
  if (name == progress_color_) return;
  progress_color_ = name;
  Invalidate();
}

void Progress::SetProgressImage(const std::u16string& image) {
  progress_image_.AssignImageString(image);
  Invalidate();
}

RECT Progress::GetProgressPos() {
  int width = rect_.right - rect_.left;
  int height = rect_.bottom - rect_.top;
  // Before a paint has normalised them, min and max may be equal: nothing is filled.
  if (max_ <= min_) return horizontal_ ? RECT{0, 0, 0, height} : RECT{0, height, width, height};
  // The horizontal bar grows rightwards from the left edge, the vertical one upwards from the
  // bottom. With bounds 0 and 200, value 50 and a side of 100, the first ends at x = 25, while the
  // second starts at y = 75 and fills the lowest quarter.
  double span = max_ - min_;
  if (horizontal_) return RECT{0, 0, static_cast<LONG>((value_ - min_) * width / span), height};
  return RECT{0, static_cast<LONG>((max_ - value_) * height / span), width, height};
}

void Progress::Normalize() {
  // Both results are written back to the fields, so the getters can answer differently after a
  // paint: bounds 100 and 50 become 100 and 101, and a value of 30 then becomes 100.
  if (min_ >= max_) max_ = min_ + 1;
  value_ = std::max<double>(std::min<double>(value_, max_), min_);
}

void Progress::PaintStateImage(HDC dc) {
  Normalize();
  PaintProgress(dc, rect_);
}

void Progress::PaintProgress(HDC dc, const RECT& rect) {
  RECT pos = GetProgressPos();
  // Zero stands for no bar, whether no colour name is set or the name resolves to 0.
  uint32_t argb = progress_color_.empty() ? 0 : GlobalRegistry::GetTextColor(progress_color_);
  if (argb != 0) {
    RECT filled = rect;
    if (horizontal_)
      filled.right = rect.left + pos.right;
    else
      filled.top = rect.top + pos.top;
    Gdiplus::Graphics graphics(dc);
    Gdiplus::SolidBrush brush{Gdiplus::Color(argb)};
    graphics.FillRectangle(&brush, static_cast<INT>(filled.left), static_cast<INT>(filled.top),
                           static_cast<INT>(filled.right - filled.left),
                           static_cast<INT>(filled.bottom - filled.top));
  }
  if (progress_image_.image_string.empty()) return;
  // With dest alone the whole image is squeezed into the filled part; with an equal source it
  // keeps its scale and is uncovered as the value grows.
  if (stretch_fore_)
    modify_ = FormatString(u"dest='%d,%d,%d,%d'", pos.left, pos.top, pos.right, pos.bottom);
  else
    modify_ = FormatString(u"dest='%d,%d,%d,%d' source='%d,%d,%d,%d'", pos.left, pos.top, pos.right,
                           pos.bottom, pos.left, pos.top, pos.right, pos.bottom);
  DrawImage(dc, progress_image_, modify_);
}

UI_MARKUP_CONTROL(Progress, new Progress())

}  // namespace ui
