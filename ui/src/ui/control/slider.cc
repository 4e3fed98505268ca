/*
 * Turns mouse input into a value, and turns that value back into a filled bar and a thumb.
 * GetThumbRect and ValueAt work over the same track, the control's length less one thumb, and
 * GetProgressPos ends the fill at the thumb's middle. A press on the thumb sets dragging_, moves
 * then change the value without an event, and the release reports it; a wheel turn reports at
 * once. Painting derives everything from the value, so the handlers that change it also
 * invalidate.
 */
#include "ui/control/slider.h"

#include "ui/core/window.h"
#include "ui/markup/control_factory.h"
#include "ui/utils/ui_string_util.h"

namespace ui {

void Slider::SetAttribute(const std::u16string& name, const std::u16string& value) {
  // The order has to match the ControlStateType values, because PaintStateImage picks from
  // thumb_images_ by those constants.
  static const std::u16string kStates[] = {u"normal", u"hot", u"pushed", u"disabled"};
  for (int state = 0; state < 4; ++state) {
    if (name == u"thumb" + kStates[state] + u"image") {
      thumb_images_[state].AssignImageString(value);
      Invalidate();
      return;
    }
  }
  if (name == u"thumbsize") {
    std::vector<int> v = ReadNumberList(value, 2);
    thumb_size_ = SIZE{v[0], v[1]};
  } else if (name == u"step") {
    step_ = static_cast<int>(ReadDecimal(value, 0, nullptr));
  } else if (name == u"progressbarpadding") {
    std::vector<int> v = ReadNumberList(value, 4);
    bar_padding_ = RECT{v[0], v[1], v[2], v[3]};
    RelayoutOrRepaint();
  } else {
    Progress::SetAttribute(name, value);
  }
}

RECT Slider::GetProgressPos() {
  int width = rect_.right - rect_.left;
  int height = rect_.bottom - rect_.top;
  // Without a range there is nothing to divide by, so the fill is empty and sits at the minimum
  // end: left, or bottom when vertical.
  if (max_ <= min_) return horizontal_ ? RECT{0, 0, 0, height} : RECT{0, height, width, height};
  double span = max_ - min_;
  if (horizontal_) {
    // Relative to the control's corner, not the window. With a width of 110, a thumb of 10, a
    // range of 0 to 100 and a value of 50 this is 50 + 5 + 0.5, cut to 55, the thumb's middle.
    double right = (width - thumb_size_.cx) * (value_ - min_) / span + thumb_size_.cx / 2 + 0.5;
    return RECT{0, 0, static_cast<LONG>(right), height};
  }
  double top = (height - thumb_size_.cy) * (max_ - value_) / span + thumb_size_.cy / 2 + 0.5;
  return RECT{0, static_cast<LONG>(top), width, height};
}

RECT Slider::GetThumbRect() const {
  const RECT& r = rect_;
  const int tw = thumb_size_.cx;
  const int th = thumb_size_.cy;
  double span = max_ > min_ ? max_ - min_ : 0;
  LONG left;
  LONG top;
  if (horizontal_) {
    top = (r.bottom + r.top - th) / 2;
    left = r.left +
           (span > 0 ? static_cast<LONG>((value_ - min_) * (r.right - tw - r.left) / span) : 0);
  } else {
    left = (r.right - tw + r.left) / 2;
    top = r.bottom - th -
          (span > 0 ? static_cast<LONG>((value_ - min_) * (r.bottom - th - r.top) / span) : 0);
  }
  return RECT{left, top, left + tw, top + th};
}

double Slider::ValueAt(POINT point) const {
  const RECT& r = rect_;
  const int tw = thumb_size_.cx;
  const int th = thumb_size_.cy;
  long span = static_cast<long>(max_) - min_;
  if (horizontal_) {
    // Half a thumb at either end of the track snaps to the limit, so both limits can be reached
    // exactly.
    if (point.x >= r.right - tw / 2) return max_;
    if (point.x <= r.left + tw / 2) return min_;
    long room = r.right - r.left - tw;
    // No track to move along (or no range): the minimum, never a division by zero.
    if (room <= 0 || span == 0) return min_;
    // The inverse of GetThumbRect: on a 110 wide control at 0 with a 10 wide thumb and a range of
    // 0 to 100, x = 55 gives 50 * 100 / 100 = 50.
    return min_ + static_cast<double>((point.x - tw / 2 - r.left) * span) / room;
  }
  if (point.y <= r.top + th / 2) return max_;
  if (point.y >= r.bottom - th / 2) return min_;
  long room = r.bottom - r.top - th;
  if (room <= 0 || span == 0) return min_;
  return min_ + static_cast<double>((r.bottom - th / 2 - point.y) * span) / room;
}

void Slider::PaintStateImage(HDC dc) {
  Normalize();
  RECT bar{rect_.left + bar_padding_.left, rect_.top + bar_padding_.top,
           rect_.right - bar_padding_.right, rect_.bottom - bar_padding_.bottom};
  RECT saved = rect_;
  // GetProgressPos measures rect_, so the padded bar stands in for it while the bar is painted. It
  // must be restored before GetThumbRect, which works on the full control.
  rect_ = bar;
  PaintProgress(dc, bar);
  rect_ = saved;
  RECT thumb = GetThumbRect();
  // DrawImage adds the control's corner to a dest rectangle, so the window coordinates of the
  // thumb are made relative first.
  thumb_modify_ =
      FormatString(u"dest='%d,%d,%d,%d'", thumb.left - rect_.left, thumb.top - rect_.top,
                   thumb.right - rect_.left, thumb.bottom - rect_.top);
  // DrawImage returns false when the state has no image, and painting then falls through to the
  // normal thumb.
  if (dragging_ && DrawImage(dc, thumb_images_[kControlStatePushed], thumb_modify_)) return;
  if (!dragging_ && thumb_state_ == 1 &&
      DrawImage(dc, thumb_images_[kControlStateHot], thumb_modify_))
    return;
  DrawImage(dc, thumb_images_[kControlStateNormal], thumb_modify_);
}

void Slider::HandleEvent(EventArgs* args) {
  if (!IsMouseEnabled() && IsMouseEvent(args->type)) {
    if (parent_)
      parent_->DispatchEvent(args);
    else
      Progress::HandleEvent(args);
    return;
  }
  switch (args->type) {
    case kEventMouseButtonDown:
    case kEventInternalDoubleClick: {
      if (!IsEnabled()) return;
      POINT point = args->mouse_pos;
      // The thumb's rectangle is not scrolled with the view, so the mouse point is moved by the
      // scroll offset before the hit test.
      POINT offset = GetScrollOffset();
      point.x += offset.x;
      point.y += offset.y;
      RECT thumb = GetThumbRect();
      if (PtInRect(&thumb, point)) dragging_ = true;
      return;
    }
    case kEventMouseMove:
      if (!dragging_) return;
      value_ = ValueAt(args->mouse_pos);
      Invalidate();
      return;
    case kEventMouseButtonUp:
      dragging_ = false;
      if (!IsEnabled()) return;
      value_ = ValueAt(args->mouse_pos);
      SendEvent(kEventValueChange);
      Invalidate();
      return;
    case kEventMouseScrollWheel: {
      int delta = static_cast<int>(static_cast<intptr_t>(args->w_param));
      value_ += delta >= 1 ? step_ : -step_;
      Invalidate();
      SendEvent(kEventValueChange);
      return;
    }
    case kEventInternalMenu:
      return;
    default:
      Progress::HandleEvent(args);
  }
}

UI_MARKUP_CONTROL(Slider, new Slider())

}  // namespace ui
