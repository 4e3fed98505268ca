/*
 * Lays out, paints and drives a scroll bar that works either alone or for an owning scrollable
 * box. Range, value and bar size feed SetPos, which computes the button and thumb rectangles that
 * hit testing and painting both read. A press marks one part as pushed and starts a timer; mouse
 * moves only record a drag offset, and the timer tick turns the pushed part into scrolling. With
 * an owner, scrolling requests go to it; without one, the bar changes its own value. The range
 * must be set before a value that depends on it, since values are clamped to the current range.
 */
#include "ui/scroll/scroll_bar.h"

#include <algorithm>
#include <cstdio>

#include "ui/animation/timer_manager.h"
#include "ui/core/window.h"
#include "ui/markup/control_factory.h"
#include "ui/scroll/scrollable_box.h"
#include "ui/utils/ui_string_util.h"

namespace ui {
namespace {

constexpr int32_t kDefaultThickness = 16;

// True only for the all-zero rectangle, which SetPos stores as the thumb when the bar is too short
// to have one.
bool IsZero(const RECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// A rectangle given along the bar's axis: main coordinates run along the bar, cross ones across.
RECT AxisRect(bool horizontal, int32_t main_start, int32_t main_end, int32_t cross_start,
              int32_t cross_end) {
  if (horizontal) return RECT{main_start, cross_start, main_end, cross_end};
  return RECT{cross_start, main_start, cross_end, main_end};
}

int32_t MainStart(bool horizontal, const RECT& r) { return horizontal ? r.left : r.top; }
int32_t MainEnd(bool horizontal, const RECT& r) { return horizontal ? r.right : r.bottom; }

}  // namespace

ScrollBar::ScrollBar()
    : background_images_(this),
      button1_images_(this),
      button2_images_(this),
      thumb_images_(this),
      rail_images_(this) {
  // The fixed size across the bar holds the thickness, and a zero along the bar marks that
  // direction as unset; SetHorizontal tests for this zero.
  fixed_width_ = kDefaultThickness;
  fixed_height_ = 0;
  float_ = true;
}

// The timer callback captures a bare `this`, so it must be cancelled before the object goes away.
ScrollBar::~ScrollBar() { repeat_flag_.Cancel(); }

int32_t ScrollBar::Length() const {
  return horizontal_ ? rect_.right - rect_.left : rect_.bottom - rect_.top;
}

// Comes from the fixed size across the bar, not from rect_, so the parts keep this thickness
// whatever the width of the rectangle given to SetPos.
int32_t ScrollBar::Thickness() const { return horizontal_ ? fixed_height_ : fixed_width_; }

void ScrollBar::SetHorizontal(bool horizontal) {
  if (horizontal == horizontal_) return;
  horizontal_ = horizontal;
  // The default thickness moves to the other axis only if that axis has no size yet; a height or
  // width set earlier is kept.
  if (horizontal_ && fixed_height_ == 0) {
    fixed_width_ = 0;
    fixed_height_ = kDefaultThickness;
  } else if (!horizontal_ && fixed_width_ == 0) {
    fixed_width_ = kDefaultThickness;
    fixed_height_ = 0;
  }
  if (owner_)
    owner_->Arrange();
  else
    Arrange();
}

void ScrollBar::SetScrollRange(int32_t range) {
  if (range == range_) return;
  // A negative range is stored as 0. SetScrollPos relies on this, because std::clamp needs its
  // lower bound not to exceed the upper one.
  range_ = std::max(range, 0);
  // Keeps value_ within 0..range_ when the range shrinks: value 80 with a new range of 50 becomes
  // 50.
  if (value_ > range_) value_ = range_;
  // With nothing to scroll the bar hides. A positive range brings it back only without auto-hide;
  // an auto-hiding bar stays as it is.
  if (range_ == 0)
    SetVisibleDirect(false);
  else if (!auto_hide_ && !IsVisible())
    SetVisible(true);
  Relayout();
}

void ScrollBar::Withdraw() {
  if (range_ == 0) return;
  // The value is reset while the range is still positive; after SetScrollRange(0) the early return
  // above would skip a second call entirely.
  SetScrollPos(0);
  SetScrollRange(0);
  SetVisibleDirect(false);
  SetPos(rect_);
}

void ScrollBar::SetScrollPos(int32_t value) {
  value = std::clamp(value, 0, range_);
  if (value == value_) return;
  value_ = value;
  Relayout();
}

void ScrollBar::SetShowButton1(bool show) {
  show_button1_ = show;
  Relayout();
}

void ScrollBar::SetShowButton2(bool show) {
  show_button2_ = show;
  Relayout();
}

// Splits the bar into button, rail and button along its axis, then places the thumb in the rail in
// proportion to value_. It must run again after a change of range, value, buttons or orientation,
// or the part rectangles go stale.
void ScrollBar::SetPos(RECT rect) {
  Control::SetPos(rect);
  const bool h = horizontal_;
  const int32_t start = MainStart(h, rect_);
  const int32_t end = MainEnd(h, rect_);
  const int32_t cross = h ? rect_.top : rect_.left;
  const int32_t length = end - start;
  const int32_t t = Thickness();
  const int32_t rail = length - (show_button1_ ? t : 0) - (show_button2_ ? t : 0);
  if (t >= rail) {
    // Too short for a thumb: two buttons of at most half the length each.
    int32_t button = std::min(t, length / 2);
    // With thickness 16, a bar of length 20 gets two buttons of 10, and one of length 48 gets two
    // of 16 with the rest left bare.
    button1_rect_ = AxisRect(h, start, start + button, cross, cross + t);
    button2_rect_ = AxisRect(h, end - button, end, cross, cross + t);
    thumb_rect_ = RECT{0, 0, 0, 0};
    return;
  }
  // A hidden button becomes a zero-length rectangle at its end of the bar: it can't be hit, yet
  // still gives the rail its start or end below.
  button1_rect_ = show_button1_ ? AxisRect(h, start, start + t, cross, cross + t)
                                : AxisRect(h, start, start, cross, cross);
  button2_rect_ = show_button2_ ? AxisRect(h, end - t, end, cross, cross + t)
                                : AxisRect(h, end, end, cross, cross);
  const int32_t rail_start = MainEnd(h, button1_rect_);
  const int32_t rail_end = MainStart(h, button2_rect_);
  // With no range the thumb fills the whole rail, which also avoids dividing by zero below.
  if (range_ < 1) {
    thumb_rect_ = AxisRect(h, rail_start, rail_end, cross, cross + t);
    return;
  }
  // 64-bit: length × rail and the free space × value overflow 32 bits for large ranges.
  int64_t thumb = static_cast<int64_t>(length) * rail / (static_cast<int64_t>(length) + range_);
  // The minimum keeps the thumb large enough to grab when the range is huge compared with the bar.
  thumb = std::max<int64_t>(thumb, thumb_min_length_);
  // Example: length 200 from 0, thickness 16, both buttons, range 200. The rail is 168, the thumb
  // 200 * 168 / 400 = 84, and value 100 puts its top at 16 + 84 * 100 / 200 = 58, its bottom at
  // 142.
  int64_t top = rail_start + (static_cast<int64_t>(rail) - thumb) * value_ / range_;
  int64_t bottom = top + thumb;
  if (bottom > rail_end) {
    bottom = rail_end;
    top = bottom - thumb;
  }
  thumb_rect_ =
      AxisRect(h, static_cast<int32_t>(top), static_cast<int32_t>(bottom), cross, cross + t);
}

void ScrollBar::SetEnabled(bool enabled) {
  if (enabled != enabled_) {
    enabled_ = enabled;
    if (enabled) {
      state_ = kControlStateNormal;
      hot_alpha_ = 0;
    } else {
      state_ = kControlStateDisabled;
    }
    Invalidate();
  }
  // Runs even when the flag did not change, so a part that was hot or pushed is reset by any call.
  SetPartStates(enabled ? kControlStateNormal : kControlStateDisabled);
}

void ScrollBar::SetPartStates(ControlStateType state) {
  button1_state_ = state;
  button2_state_ = state;
  thumb_state_ = state;
}

void ScrollBar::SetFocus() {
  if (owner_)
    owner_->SetFocus();
  else
    Control::SetFocus();
}

void ScrollBar::SetVisibleDirect(bool visible) {
  if (visible == visible_) return;
  // The effective visibility can differ from the bar's own flag, so it is sampled before and
  // after, and a new arrangement is requested only if it really changed.
  bool was_visible = IsVisible();
  visible_ = visible;
  focused_ = false;
  // A hidden bar must not keep the window's keyboard focus.
  if (!visible && window_ && window_->GetFocus() == this) window_->SetFocus(nullptr);
  if (IsVisible() != was_visible) Rearrange();
}

void ScrollBar::HandToOwner(EventArgs* args) {
  if (owner_)
    owner_->DispatchEvent(args);
  else
    Control::HandleEvent(args);
}

void ScrollBar::HandleEvent(EventArgs* args) {
  // A bar that does not take the mouse passes mouse events on, so the owner can still react to
  // them.
  if (!IsMouseEnabled() && IsMouseEvent(args->type)) {
    HandToOwner(args);
    return;
  }
  switch (args->type) {
    case kEventInternalMenu:
    case kEventInternalSetFocus:
    case kEventInternalKillFocus:
      // Swallowed here: neither the owner nor the base class sees the menu and focus events.
      return;
    case kEventMouseButtonDown:
    case kEventInternalDoubleClick:
      ButtonDown(args);
      return;
    case kEventMouseButtonUp:
      ButtonUp(args);
      return;
    case kEventMouseMove:
      DragMove(args);
      return;
    case kEventMouseEnter:
    case kEventMouseLeave: {
      bool entering = args->type == kEventMouseEnter;
      bool changed = entering ? OnMouseEnter(args) : OnMouseLeave(args);
      // Hovering is tracked for the bar as a whole: both buttons and the thumb turn hot or normal
      // together.
      if (changed) SetPartStates(entering ? kControlStateHot : kControlStateNormal);
      if (owner_) owner_->DispatchEvent(args);
      return;
    }
    case kEventSetCursor:
      if (cursor_type_ == kCursorHand || cursor_type_ == kCursorArrow)
        SetCursor(LoadCursorW(nullptr, cursor_type_ == kCursorHand ? IDC_HAND : IDC_ARROW));
      else
        HandToOwner(args);
      return;
    default:
      HandToOwner(args);
      return;
  }
}

bool ScrollBar::OnMouseEnter(EventArgs* args) { return Control::OnMouseEnter(args); }

bool ScrollBar::OnMouseLeave(EventArgs* args) { return Control::OnMouseLeave(args); }

// Without an owner, SetScrollPos clamps the result, so a step past the end stops at the limit.
// With one, the owner decides how far a line goes.
void ScrollBar::StepBackward() {
  if (!owner_) {
    SetScrollPos(value_ - line_size_);
  } else if (horizontal_) {
    owner_->ScrollLineLeft();
  } else {
    owner_->ScrollLineUp(-1);
  }
}

void ScrollBar::StepForward() {
  if (!owner_) {
    SetScrollPos(value_ + line_size_);
  } else if (horizontal_) {
    owner_->ScrollLineRight();
  } else {
    owner_->ScrollLineDown(-1);
  }
}

// Moves one page towards `point`, which must be in the same coordinates as thumb_rect_. A point
// within the thumb's extent does nothing, so paging repeated under a held button ends once the
// thumb reaches the cursor.
void ScrollBar::PageTowards(POINT point) {
  const int32_t coordinate = horizontal_ ? point.x : point.y;
  const bool before = coordinate < MainStart(horizontal_, thumb_rect_);
  const bool after = coordinate >= MainEnd(horizontal_, thumb_rect_);
  if (!before && !after) return;
  if (!owner_) {
    // Without an owner, a page is the length of the bar itself.
    SetScrollPos(value_ + (before ? -Length() : Length()));
  } else if (horizontal_) {
    before ? owner_->ScrollPageLeft() : owner_->ScrollPageRight();
  } else {
    before ? owner_->ScrollPageUp() : owner_->ScrollPageDown();
  }
}

void ScrollBar::ButtonDown(EventArgs* args) {
  if (IsEnabled()) {
    drag_offset_ = 0;
    repeat_count_ = 0;
    // One timer serves dragging, button repeat and rail paging, so it starts for every press on an
    // enabled bar and runs until ButtonUp or the destructor cancels it.
    TimerManager::Instance()->AddTimer(
        repeat_flag_.GetWeakFlag(), [this] { OnRepeatTick(); }, kRepeatMs, -1);
    POINT point = args->mouse_pos;
    if (PtInRect(&button1_rect_, point)) {
      button1_state_ = kControlStatePushed;
      StepBackward();
    } else if (PtInRect(&button2_rect_, point)) {
      button2_state_ = kControlStatePushed;
      StepForward();
    } else if (PtInRect(&thumb_rect_, point)) {
      thumb_state_ = kControlStatePushed;
      mouse_focused_ = true;
      drag_start_point_ = point;
      // Drags are measured from the value and point at the press, so rounding does not add up over
      // many moves.
      drag_start_value_ = value_;
    } else {
      PageTowards(point);
    }
  }
  Control::OnButtonDown(args);
}

// Turns the mouse distance into a value offset, the inverse of the thumb placement in SetPos.
// Nothing scrolls here; OnRepeatTick applies the offset, so many moves between two ticks cost one
// scroll.
void ScrollBar::DragMove(EventArgs* args) {
  if (!mouse_focused_ || thumb_state_ != kControlStatePushed) return;
  const int32_t free_space =
      Length() - (MainEnd(horizontal_, thumb_rect_) - MainStart(horizontal_, thumb_rect_)) -
      (show_button1_ ? Thickness() : 0) - (show_button2_ ? Thickness() : 0);
  // A thumb that fills the rail has nowhere to go, and the division below would be by zero.
  if (free_space == 0) return;
  const int32_t moved = horizontal_ ? args->mouse_pos.x - drag_start_point_.x
                                    : args->mouse_pos.y - drag_start_point_.y;
  // 64-bit: the distance × a large range overflows 32 bits.
  drag_offset_ = static_cast<int32_t>(static_cast<int64_t>(moved) * range_ / free_space);
}

void ScrollBar::OnRepeatTick() {
  ++repeat_count_;
  // Checked before the delay below, so a drag follows the mouse from the first tick.
  if (thumb_state_ == kControlStatePushed) {
    int32_t target = drag_start_value_ + drag_offset_;
    if (owner_) {
      // The owner takes both coordinates at once, so the one on the other axis is passed back
      // unchanged.
      SIZE position = owner_->ScrollPosition();
      if (horizontal_)
        owner_->SetScrollPosition(target, position.cy);
      else
        owner_->SetScrollPosition(position.cx, target);
    } else {
      SetScrollPos(target);
    }
    Invalidate();
    return;
  }
  // ButtonDown has already made the first step; the wait keeps a short click from scrolling twice.
  if (repeat_count_ <= kRepeatDelayTicks) return;
  if (button1_state_ == kControlStatePushed) {
    StepBackward();
  } else if (button2_state_ == kControlStatePushed) {
    StepForward();
  } else if (window_) {
    // No mouse event accompanies a tick, so the cursor is read afresh and converted to client
    // coordinates, letting paging follow a moved mouse.
    POINT point{0, 0};
    GetCursorPos(&point);
    ScreenToClient(window_->GetHWND(), &point);
    PageTowards(point);
  }
}

void ScrollBar::ButtonUp(EventArgs* args) {
  drag_offset_ = 0;
  repeat_count_ = 0;
  repeat_flag_.Cancel();
  // The control's own button-down handling sets the mouse-focus flag for every press, so the
  // pushed thumb tells a drag apart; a released button never stays drawn pushed.
  if (mouse_focused_ && thumb_state_ == kControlStatePushed) {
    // Tested against the whole bar, not the thumb, in line with the shared hover state of the
    // parts.
    RECT pos = GetPos(true);
    thumb_state_ = PtInRect(&pos, args->mouse_pos) ? kControlStateHot : kControlStateNormal;
  } else if (button1_state_ == kControlStatePushed) {
    button1_state_ = kControlStateNormal;
    Invalidate();
  } else if (button2_state_ == kControlStatePushed) {
    button2_state_ = kControlStateNormal;
    Invalidate();
  }
  // Must come last: it clears mouse_focused_, which the drag test above reads.
  OnButtonUp(args);
}

bool ScrollBar::OnButtonUp(EventArgs* args) {
  RECT pos = GetPos(true);
  const bool inside = PtInRect(&pos, args->mouse_pos) != 0;
  if (mouse_focused_) {
    mouse_focused_ = false;
    Invalidate();
    // Only a press that is released over the bar activates it; a release elsewhere just drops the
    // hot look.
    if (inside) {
      state_ = kControlStateHot;
      hot_alpha_ = 255;
      Activate();
    } else {
      state_ = kControlStateNormal;
      hot_alpha_ = 0;
    }
  }
  // An auto-hiding bar goes away when the button is released outside its owner, for instance after
  // a drag that left the box.
  if (auto_hide_ && owner_) {
    RECT owner_pos = owner_->GetPos(true);
    if (!PtInRect(&owner_pos, args->mouse_pos)) SetVisible(false);
  }
  return inside;
}

void ScrollBar::SetAttribute(const std::u16string& name, const std::u16string& value) {
  // The position of each name is used as the index into the image tables, so the order must match
  // the values of ControlStateType.
  static const std::u16string kStates[] = {u"normal", u"hot", u"pushed", u"disabled"};
  const std::pair<const char16_t*, StateImageTable*> tables[] = {
      {u"button1", &button1_images_}, {u"button2", &button2_images_}, {u"thumb", &thumb_images_},
      {u"rail", &rail_images_},       {u"bk", &background_images_},
  };
  for (const auto& [prefix, table] : tables) {
    for (int state = 0; state < 4; ++state) {
      // Names are built as part, state and "image": "button1hotimage" sets entry 1 of
      // button1_images_.
      if (name != prefix + kStates[state] + u"image") continue;
      (*table)[state].AssignImageString(value);
      Invalidate();
      return;
    }
  }
  if (name == u"hor") {
    SetHorizontal(value == u"true");
  } else if (name == u"linesize") {
    line_size_ = ReadInt(value);
  } else if (name == u"thumbminlength") {
    thumb_min_length_ = ReadInt(value);
  } else if (name == u"range") {
    SetScrollRange(ReadInt(value));
  } else if (name == u"value") {
    // Clamped to the range in force at this moment, so a "value" handled while the range is 0 ends
    // up as 0; "range" has to come first.
    SetScrollPos(ReadInt(value));
  } else if (name == u"showbutton1") {
    SetShowButton1(value == u"true");
  } else if (name == u"showbutton2") {
    SetShowButton2(value == u"true");
  } else if (name == u"autohidescroll") {
    auto_hide_ = value == u"true";
  } else {
    Control::SetAttribute(name, value);
  }
}

// Gives the part's place relative to the bar's top left corner: for a bar at (100, 50), the part
// (100, 50, 116, 66) yields dest='0,0,16,16'. Four full-length 32-bit numbers need 54 characters,
// which fits the buffer.
std::u16string ScrollBar::DestString(const RECT& part) const {
  char text[80];
  std::snprintf(text, sizeof(text), "dest='%d,%d,%d,%d'", static_cast<int>(part.left - rect_.left),
                static_cast<int>(part.top - rect_.top), static_cast<int>(part.right - rect_.left),
                static_cast<int>(part.bottom - rect_.top));
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Tries the images of `order` in turn until one draws.
static bool DrawFirst(Control* bar, HDC dc, StateImageTable& images,
                      std::initializer_list<ControlStateType> order, const std::u16string& modify) {
  for (ControlStateType state : order)
    if (bar->DrawImage(dc, images[state], modify)) return true;
  return false;
}

// Each state falls back to plainer images, ending at the normal one, so a skin may supply only
// that.
void ScrollBar::PaintPart(HDC dc, StateImageTable& images, ControlStateType state,
                          const RECT& part) {
  std::u16string modify = DestString(part);
  if (state == kControlStateDisabled) {
    DrawFirst(this, dc, images, {kControlStateDisabled, kControlStateNormal}, modify);
  } else if (state == kControlStatePushed) {
    DrawFirst(this, dc, images, {kControlStatePushed, kControlStateHot, kControlStateNormal},
              modify);
  } else if (state == kControlStateHot || thumb_state_ == kControlStatePushed) {
    // While the thumb is being dragged, a button in the normal state is drawn hot too.
    DrawFirst(this, dc, images, {kControlStateHot, kControlStateNormal}, modify);
  } else {
    DrawFirst(this, dc, images, {kControlStateNormal}, modify);
  }
}

// Draws the rail image as a square centred on the thumb, its side equal to the thickness, rather
// than along the whole rail. A thumb from 58 to 142 with thickness 16 has its middle at 100, so
// the square spans 92 to 108.
void ScrollBar::PaintRail(HDC dc) {
  const int32_t t = Thickness();
  RECT grip = thumb_rect_;
  if (horizontal_) {
    grip.left = (thumb_rect_.left + thumb_rect_.right) / 2 - t / 2;
    grip.right = grip.left + t;
  } else {
    grip.top = (thumb_rect_.top + thumb_rect_.bottom) / 2 - t / 2;
    grip.bottom = grip.top + t;
  }
  std::u16string modify = DestString(grip);
  switch (thumb_state_) {
    case kControlStateDisabled:
      DrawFirst(this, dc, rail_images_, {kControlStateDisabled, kControlStateNormal}, modify);
      break;
    case kControlStatePushed:
      DrawFirst(this, dc, rail_images_,
                {kControlStatePushed, kControlStateHot, kControlStateNormal}, modify);
      break;
    case kControlStateHot:
      DrawFirst(this, dc, rail_images_, {kControlStateHot, kControlStateNormal}, modify);
      break;
    default:
      DrawFirst(this, dc, rail_images_, {kControlStateNormal}, modify);
  }
}

void ScrollBar::Paint(HDC dc, const RECT& dirty) {
  if (!IntersectRect(&paint_rect_, &dirty, &rect_)) return;
  // Painted from back to front: background, buttons, thumb, then the rail image on top of the
  // thumb.
  background_images_.Paint(dc, state_, std::u16string());
  if (show_button1_) PaintPart(dc, button1_images_, button1_state_, button1_rect_);
  if (show_button2_) PaintPart(dc, button2_images_, button2_state_, button2_rect_);
  if (IsZero(thumb_rect_)) return;
  thumb_images_.Paint(dc, thumb_state_, DestString(thumb_rect_));
  PaintRail(dc);
}

UI_MARKUP_CONTROL(ScrollBar, new ScrollBar())

}  // namespace ui
