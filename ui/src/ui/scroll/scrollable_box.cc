/*
 * Shows content larger than the box as a scrolled view. The bars hold the ranges and positions;
 * the scroll methods compute a target and end in SetScrollPosition, which clamps it, moves the
 * bars, repaints and sends the events. Line scrolls get there value by value through line_player_,
 * while the slide to the end animates only render_offset_. Layout runs from SetPos through
 * LayoutAt to UpdateScrollBars, which may call LayoutAt again when the vertical bar comes or goes.
 * Paint and FindControl use the same position to shift the children.
 */
#include "ui/scroll/scrollable_box.h"

#include <algorithm>
#include <cstdlib>

#include "ui/core/window.h"
#include "ui/utils/ui_string_util.h"

namespace ui {
namespace {

constexpr double kLineDeceleration = -0.012;
constexpr double kLineDecelerationRatio = 0.5;
constexpr double kEndSlideAcceleration = 0.003;
constexpr double kEndSlideAccelerationRatio = 0.3;
constexpr double kEndSlideDecelerationRatio = 0.7;

RECT Deflate(RECT rect, const RECT& by) {
  return RECT{rect.left + by.left, rect.top + by.top, rect.right - by.right,
              rect.bottom - by.bottom};
}

}  // namespace

ScrollableBox::ScrollableBox(Layout* layout) : Box(layout) { clip_ = true; }

// Both players hold callbacks that capture this, so they are stopped before the box's members go
// away.
ScrollableBox::~ScrollableBox() {
  line_player_.Cancel();
  end_slide_player_.Cancel();
}

SIZE ScrollableBox::ScrollPosition() const {
  return SIZE{IsActive(horizontal_bar_.get()) ? horizontal_bar_->GetScrollPos() : 0,
              IsActive(vertical_bar_.get()) ? vertical_bar_->GetScrollPos() : 0};
}

bool ScrollableBox::GetContentScroll(SIZE* position) const {
  const SIZE range = ScrollRange();
  if (range.cx == 0 && range.cy == 0) return false;
  *position = ScrollPosition();
  return true;
}

SIZE ScrollableBox::ScrollRange() const {
  return SIZE{horizontal_bar_ ? horizontal_bar_->GetScrollRange() : 0,
              vertical_bar_ ? vertical_bar_->GetScrollRange() : 0};
}

void ScrollableBox::StopLineAnimation() {
  line_player_.Cancel();
  line_player_.ClearState();
}

// The bars decide what moved: dx and dy are measured after they took the new values, so a call
// that changes nothing neither repaints nor sends events.
void ScrollableBox::SetScrollPosition(int32_t x, int32_t y) {
  const int32_t vertical_range = ScrollRange().cy;
  // A line scroll may aim past an end, such as from 10 to -20. The first animated value outside
  // the range is clamped here and stops the player, which would otherwise keep running against the
  // end.
  if (y < 0) {
    y = 0;
    StopLineAnimation();
  } else if (y > vertical_range) {
    y = vertical_range;
    StopLineAnimation();
  }
  int32_t dy = 0;
  if (IsActive(vertical_bar_.get()) && y != vertical_bar_->GetScrollPos()) {
    int32_t old = vertical_bar_->GetScrollPos();
    vertical_bar_->SetScrollPos(y);
    dy = vertical_bar_->GetScrollPos() - old;
  }
  int32_t dx = 0;
  if (IsActive(horizontal_bar_.get()) && x != horizontal_bar_->GetScrollPos()) {
    int32_t old = horizontal_bar_->GetScrollPos();
    horizontal_bar_->SetScrollPos(x);
    dx = horizontal_bar_->GetScrollPos() - old;
  }
  if (dx == 0 && dy == 0) return;
  Invalidate();
  if (!window_) return;
  Notify(kEventScrollChange);
  SIZE position = ScrollPosition();
  if (position.cy == 0) Notify(kEventScrollUpOver);
  if (position.cy == ScrollRange().cy) Notify(kEventScrollDownOver);
}

void ScrollableBox::SetVerticalScrollPosition(int32_t y) {
  SetScrollPosition(ScrollPosition().cx, y);
}

// A delta other than -1 can only shorten the step: with a line unit of 30, a wheel delta of 120
// moves 30 and a delta of 10 moves 10.
void ScrollableBox::ScrollLineUp(int32_t delta) {
  int32_t step = GetLineUnit();
  if (delta != -1) step = std::min(step, delta);
  const int32_t y = ScrollPosition().cy;
  if (y <= 0) return;
  // Presses during a run add up from its target, not from where the view stands now.
  int32_t from = line_player_.IsPlaying() ? std::min(line_player_.GetEndValue(), y) : y;
  // The run starts at the visible position but ends at the summed target: at 100 with unit 30 the
  // first press aims at 70, and a second one at 90 runs from 90 to 40. During a downward run the
  // minimum picks y.
  StartLineScroll(y, from - step);
}

void ScrollableBox::ScrollLineDown(int32_t delta) {
  int32_t step = GetLineUnit();
  if (delta != -1) step = std::min(step, delta);
  const int32_t y = ScrollPosition().cy;
  if (y >= ScrollRange().cy) return;
  // A target smaller than y belongs to an upward run and is dropped, so the new run counts from y.
  int32_t from =
      line_player_.IsPlaying() && line_player_.GetEndValue() >= y ? line_player_.GetEndValue() : y;
  StartLineScroll(y, from + step);
}

void ScrollableBox::StartLineScroll(int32_t from, int32_t to) {
  line_player_.SetStartValue(from);
  line_player_.SetEndValue(to);
  line_player_.SetAccelerationRatio(0);
  line_player_.SetDeceleration(kLineDeceleration);
  line_player_.SetDecelerationRatio(kLineDecelerationRatio);
  line_player_.SetTotalMillSeconds(-1);
  line_player_.SetCallback([this](int value) { SetVerticalScrollPosition(value); });
  line_player_.Restart();
}

int32_t ScrollableBox::PageHeight() const {
  RECT padding = layout_->GetPadding();
  int32_t height = rect_.bottom - rect_.top - padding.top - padding.bottom;
  if (IsActive(horizontal_bar_.get())) height -= horizontal_bar_->GetFixedHeight();
  return height;
}

int32_t ScrollableBox::PageWidth() const {
  RECT padding = layout_->GetPadding();
  return rect_.right - rect_.left - padding.left - padding.right;
}

void ScrollableBox::ScrollPageUp() {
  SIZE p = ScrollPosition();
  SetScrollPosition(p.cx, p.cy - PageHeight());
}

void ScrollableBox::ScrollPageDown() {
  SIZE p = ScrollPosition();
  SetScrollPosition(p.cx, p.cy + PageHeight());
}

void ScrollableBox::ScrollToTop() { SetScrollPosition(ScrollPosition().cx, 0); }

void ScrollableBox::ScrollToBottom(bool arrange, bool animate) {
  if (arrange) LayoutAt(rect_);
  SIZE position = ScrollPosition();
  const int32_t range = ScrollRange().cy;
  // How far the content still has to travel on screen. While a slide runs, render_offset_.y is
  // still negative: with range 500, position 400 and offset -40 the distance is 100 + 0 + 40 =
  // 140.
  const int32_t distance =
      (range - position.cy) + end_slide_player_.GetEndValue() - render_offset_.y;
  if (animate && IsActive(vertical_bar_.get()) && distance > 0) {
    // The position jumps to the range at once below, and the negative offset hides the jump: 500 -
    // 140 = 360 is the same view as 400 - 40 before. The offset then runs back to 0.
    end_slide_player_.SetStartValue(-distance);
    end_slide_player_.SetEndValue(0);
    end_slide_player_.SetAccelerationRatio(kEndSlideAccelerationRatio);
    end_slide_player_.SetAcceleration(kEndSlideAcceleration);
    end_slide_player_.SetDecelerationRatio(kEndSlideDecelerationRatio);
    end_slide_player_.SetTotalMillSeconds(-1);
    end_slide_player_.SetMaxTotalMillSeconds(kEndSlideMaxMs);
    end_slide_player_.SetCallback([this](int value) { SetRenderOffsetY(value); });
    end_slide_player_.Restart();
  }
  SetScrollPosition(position.cx, range);
}

void ScrollableBox::ScrollLineLeft() {
  SIZE p = ScrollPosition();
  SetScrollPosition(p.cx - kHorizontalLine, p.cy);
}

void ScrollableBox::ScrollLineRight() {
  SIZE p = ScrollPosition();
  SetScrollPosition(p.cx + kHorizontalLine, p.cy);
}

void ScrollableBox::ScrollPageLeft() {
  SIZE p = ScrollPosition();
  SetScrollPosition(p.cx - PageWidth(), p.cy);
}

void ScrollableBox::ScrollPageRight() {
  SIZE p = ScrollPosition();
  SetScrollPosition(p.cx + PageWidth(), p.cy);
}

void ScrollableBox::ScrollToLeft() { SetScrollPosition(0, ScrollPosition().cy); }

void ScrollableBox::ScrollToRight() { SetScrollPosition(ScrollRange().cx, ScrollPosition().cy); }

std::unique_ptr<ScrollBar> ScrollableBox::MakeBar(bool horizontal) {
  auto bar = std::make_unique<ScrollBar>();
  bar->SetVisibleDirect(false);
  // A new ScrollBar starts with range 100, which IsActive would take for a bar in use; 0 keeps it
  // idle until a range is set.
  bar->SetScrollRange(0);
  if (horizontal) bar->SetHorizontal(true);
  bar->SetOwner(this);
  bar->SetWindow(window_, nullptr, false);
  bar->SetClass(horizontal ? u"hscrollbar" : u"vscrollbar");
  return bar;
}

// An existing bar is kept with its range and position. Removing one discards both, as the box
// stores no copy, so it then reads position 0 on that axis.
void ScrollableBox::EnableScrollBars(bool vertical, bool horizontal) {
  if (vertical && !vertical_bar_) vertical_bar_ = MakeBar(false);
  if (!vertical) vertical_bar_.reset();
  if (horizontal && !horizontal_bar_) horizontal_bar_ = MakeBar(true);
  if (!horizontal) horizontal_bar_.reset();
  Rearrange();
}

void ScrollableBox::SetWindow(Window* window, Control* parent, bool init) {
  for (ScrollBar* bar : {vertical_bar_.get(), horizontal_bar_.get()})
    if (bar) bar->SetWindow(window, this, init);
  Box::SetWindow(window, parent, init);
}

void ScrollableBox::SetMouseEnabled(bool enabled) {
  for (ScrollBar* bar : {vertical_bar_.get(), horizontal_bar_.get()})
    if (bar) bar->SetMouseEnabled(enabled);
  Box::SetMouseEnabled(enabled);
}

void ScrollableBox::SetPos(RECT rect) {
  // Taken before the layout, which may enlarge the range and so make the old end look like a
  // middle position. Content that still fits has range 0 and doesn't count as being at the end.
  const bool at_end = hold_end_ && IsActive(vertical_bar_.get()) &&
                      vertical_bar_->GetScrollRange() == vertical_bar_->GetScrollPos();
  LayoutAt(rect);
  if (at_end && IsActive(vertical_bar_.get())) ScrollToBottom(false, false);
}

void ScrollableBox::LayoutAt(RECT rect) {
  Control::SetPos(rect);
  RECT inner = Deflate(rect, layout_->GetPadding());
  SIZE content{0, 0};
  if (!items_.empty()) {
    // A bar that doesn't float takes its width from the children. This depends on the bar being
    // active, so UpdateScrollBars lays out again when the bar comes or goes.
    if (!bars_float_ && IsActive(vertical_bar_.get()))
      inner.right -= vertical_bar_->GetFixedWidth();
    content = layout_->ArrangeChildren(items_, inner);
  }
  UpdateScrollBars(rect, content.cx, content.cy);
}

void ScrollableBox::UpdateScrollBars(RECT rect, int32_t content_width, int32_t content_height) {
  (void)content_width;
  const RECT bars = Deflate(rect, bar_padding_);
  if (IsActive(horizontal_bar_.get()))
    horizontal_bar_->SetPos(
        RECT{bars.left, bars.bottom, bars.right, bars.bottom + horizontal_bar_->GetFixedHeight()});
  if (!vertical_bar_) return;
  const RECT view = Deflate(rect, layout_->GetPadding());
  const int32_t view_height = view.bottom - view.top;
  // First overflow: content 400 in a view of 300 gives range 100. The range must be set before
  // LayoutAt, or the nested pass would reserve no width and enter this branch again without end.
  if (content_height > view_height && vertical_bar_->GetScrollRange() == 0) {
    vertical_bar_->SetScrollRange(content_height - view_height);
    vertical_bar_->SetScrollPos(0);
    // Narrower children can change the content height, even to one that fits. The flag keeps the
    // nested pass from withdrawing the bar, which would widen the children and could bring it back
    // in a loop.
    in_relayout_ = true;
    LayoutAt(rect_);
    in_relayout_ = false;
    Notify(kEventScrollAppear);
    return;
  }
  if (vertical_bar_->GetScrollRange() == 0) return;
  const int32_t new_range = content_height - view_height;
  if (new_range <= 0 && !in_relayout_) {
    vertical_bar_->Withdraw();
    LayoutAt(rect_);
    Notify(kEventScrollDisappear);
    return;
  }
  vertical_bar_->SetPos(
      RECT{bars.right - vertical_bar_->GetFixedWidth(), bars.top, bars.right, bars.bottom});
  if (vertical_bar_->GetScrollRange() == new_range) return;
  const int32_t old_value = vertical_bar_->GetScrollPos();
  vertical_bar_->SetScrollRange(std::abs(new_range));
  if (vertical_bar_->GetScrollRange() == 0)
    vertical_bar_->SetScrollPos(0);
  else
    Notify(kEventScrollAppear);
  if (old_value > vertical_bar_->GetScrollPos()) LayoutAt(rect_);
}

void ScrollableBox::Notify(int32_t type) {
  if (window_) SendEvent(type);
}

Control* ScrollableBox::FindControl(const FindControlProc& proc, void* data, uint32_t flags) {
  if ((flags & kFindVisible) && !IsVisible()) return nullptr;
  if ((flags & kFindEnabled) && !IsEnabled()) return nullptr;
  const bool hit_test = (flags & kFindHitTest) != 0;
  // The bars are asked before the children, since they are painted over them, and with the point
  // unshifted because they don't scroll.
  auto find_in_bars = [&]() -> Control* {
    for (ScrollBar* bar : {vertical_bar_.get(), horizontal_bar_.get()})
      if (bar)
        if (Control* found = bar->FindControl(proc, data, flags)) return found;
    return nullptr;
  };
  if (hit_test) {
    RECT pos = GetPos(true);
    if (!PtInRect(&pos, *static_cast<POINT*>(data))) return nullptr;
    if (!mouse_child_) {
      if (Control* found = find_in_bars()) return found;
      return mouse_enabled_ ? proc(this, data) : nullptr;
    }
  }
  if (Control* found = find_in_bars()) return found;
  SIZE scroll = ScrollPosition();
  return FindControlShifted(proc, data, flags, POINT{scroll.cx, scroll.cy});
}

void ScrollableBox::HandleEvent(EventArgs* args) {
  if (!mouse_enabled_ && IsMouseEvent(args->type)) {
    if (parent_)
      parent_->DispatchEvent(args);
    else
      Control::HandleEvent(args);
    return;
  }
  const bool key = args->type == kEventKeyDown;
  const bool wheel = args->type == kEventMouseScrollWheel;
  // The cast through intptr_t keeps the sign, so a wheel turn of -120 stays negative and scrolls
  // down.
  const int32_t delta = static_cast<int32_t>(static_cast<intptr_t>(args->w_param));
  // The vertical bar takes wheel and keys first; the horizontal one gets them only while the
  // vertical bar is absent, without range or disabled. The wheel event ends here even when the
  // view already stands at an end.
  if ((key || wheel) && IsActive(vertical_bar_.get()) && vertical_bar_->IsEnabled()) {
    if (wheel) {
      if (delta > 0)
        ScrollLineUp(std::abs(delta));
      else
        ScrollLineDown(std::abs(delta));
      return;
    }
    switch (args->key_char) {
      case VK_PRIOR:
        return ScrollPageUp();
      case VK_NEXT:
        return ScrollPageDown();
      case VK_END:
        return ScrollToBottom(true, true);
      case VK_HOME:
        return ScrollToTop();
      case VK_UP:
        return ScrollLineUp(-1);
      case VK_DOWN:
        return ScrollLineDown(-1);
      default:
        break;
    }
  } else if ((key || wheel) && IsActive(horizontal_bar_.get()) && horizontal_bar_->IsEnabled()) {
    if (wheel) {
      if (delta > 0)
        ScrollLineLeft();
      else
        ScrollLineRight();
      return;
    }
    switch (args->key_char) {
      case VK_PRIOR:
        return ScrollPageLeft();
      case VK_NEXT:
        return ScrollPageRight();
      case VK_END:
        return ScrollToRight();
      case VK_HOME:
        return ScrollToLeft();
      case VK_UP:
        return ScrollLineLeft();
      case VK_DOWN:
        return ScrollLineRight();
      default:
        break;
    }
  }
  Control::HandleEvent(args);
}

bool ScrollableBox::OnMouseEnter(EventArgs* args) {
  if (!Control::OnMouseEnter(args)) return false;
  ScrollBar* bar = vertical_bar_.get();
  if (IsActive(bar) && bar->IsEnabled() && bar->IsAutoHide()) bar->SetVisible(true);
  return true;
}

bool ScrollableBox::OnMouseLeave(EventArgs* args) {
  if (!Control::OnMouseLeave(args)) return false;
  ScrollBar* bar = vertical_bar_.get();
  if (IsActive(bar) && bar->IsEnabled() && bar->IsAutoHide() &&
      bar->GetThumbState() == kControlStateNormal)
    bar->SetVisible(false);
  return true;
}

// Attributes for one bar pass on whether the other exists, or EnableScrollBars would delete it. A
// style also creates its bar, so there is one to take the list.
void ScrollableBox::SetAttribute(const std::u16string& name, const std::u16string& value) {
  const bool has_vertical = vertical_bar_ != nullptr;
  const bool has_horizontal = horizontal_bar_ != nullptr;
  if (name == u"vscrollbar") {
    EnableScrollBars(value == u"true", has_horizontal);
  } else if (name == u"hscrollbar") {
    EnableScrollBars(has_vertical, value == u"true");
  } else if (name == u"vscrollbarstyle") {
    EnableScrollBars(true, has_horizontal);
    vertical_bar_->ApplyAttributeList(value);
  } else if (name == u"hscrollbarstyle") {
    EnableScrollBars(has_vertical, true);
    horizontal_bar_->ApplyAttributeList(value);
  } else if (name == u"scrollbarpadding") {
    std::vector<int> v = ReadNumberList(value, 4);
    // The order is left, top, right, bottom. ReadNumberList returns exactly four entries, so a
    // short value such as "4,8" gives 4, 8, 0, 0.
    bar_padding_ = RECT{v[0], v[1], v[2], v[3]};
  } else if (name == u"vscrollunit") {
    line_unit_ = static_cast<int32_t>(ReadDecimal(value, 0, nullptr));
  } else if (name == u"scrollbarfloat") {
    bars_float_ = value == u"true";
  } else if (name == u"defaultdisplayscrollbar") {
    default_display_bars_ = value == u"true";
  } else if (name == u"holdend") {
    hold_end_ = value == u"true";
  } else {
    Box::SetAttribute(name, value);
  }
}

void ScrollableBox::Paint(HDC dc, const RECT& dirty) {
  RECT overlap;
  if (!IntersectRect(&overlap, &dirty, &rect_)) return;
  Control::Paint(dc, dirty);
  const SIZE scroll = ScrollPosition();
  for (Control* child : items_) {
    if (!child->IsVisible()) continue;
    if (child->IsFloat()) {
      child->AlphaPaint(dc, dirty);
      continue;
    }
    POINT old{0, 0};
    OffsetWindowOrgEx(dc, scroll.cx, scroll.cy, &old);
    // The origin shift lets children draw at their layout coordinates, so the dirty rectangle has
    // to move into the same space: at scroll 200 the strip from 0 to 100 becomes 200 to 300.
    RECT shifted = dirty;
    OffsetRect(&shifted, scroll.cx + render_offset_.x, scroll.cy + render_offset_.y);
    child->AlphaPaint(dc, shifted);
    SetWindowOrgEx(dc, old.x, old.y, nullptr);
  }
  // Painted last and with the origin restored, so the bars lie over the content and don't move
  // with it.
  for (ScrollBar* bar : {horizontal_bar_.get(), vertical_bar_.get()})
    if (bar && bar->IsVisible()) bar->AlphaPaint(dc, dirty);
}

}  // namespace ui
