/*
 * Turns size and visibility-dependent layout requests into marks plus a pending update on the
 * window, without measuring or placing anything here. A size change climbs through auto-sized
 * ancestors, whose own size may depend on it, and stops at the first with neither side auto.
 * Repaints use the placed rectangle, moved by the scroll offset.
 */
#include "ui/core/place_holder.h"

#include "ui/core/control.h"
#include "ui/core/window.h"

namespace ui {

void PlaceHolder::SetWindow(Window* window, Control* parent, bool init) {
  window_ = window;
  parent_ = parent;
  if (init && parent_) Init();
}

SIZE PlaceHolder::EstimateSize(SIZE) { return SIZE{fixed_width_, fixed_height_}; }

RECT PlaceHolder::GetPos(bool) const { return rect_; }

void PlaceHolder::Rearrange() {
  if (fixed_width_ == kSizeAuto || fixed_height_ == kSizeAuto)
    ArrangeParent();
  else
    Arrange();
}

void PlaceHolder::Arrange() {
  // A hidden node returns before its marks are set.
  if (!IsVisible()) return;
  needs_estimate_ = true;
  needs_arrange_ = true;
  Invalidate();
  if (window_) window_->SetUpdatePending(true);
}

void PlaceHolder::ArrangeParent() {
  needs_estimate_ = true;
  if (window_ && window_->GetRoot()) {
    for (PlaceHolder* ancestor = parent_; ancestor; ancestor = ancestor->parent_) {
      // For a label in an auto-height row inside a 300 by 200 box, the row is only marked and the
      // box is arranged.
      if (ancestor->fixed_width_ == kSizeAuto || ancestor->fixed_height_ == kSizeAuto) {
        ancestor->needs_estimate_ = true;
        continue;
      }
      ancestor->Arrange();
      return;
    }
    // Reached when no ancestor has two non-auto sides.
    window_->GetRoot()->Arrange();
    return;
  }
  if (parent_)
    parent_->Arrange();
  else
    Arrange();
}

void PlaceHolder::SetFixedWidth(int32_t width, bool arrange) {
  if (!IsAcceptedFixedSize(width) || width == fixed_width_) return;
  fixed_width_ = width;
  if (arrange)
    ArrangeParent();
  else
    needs_estimate_ = true;
}

void PlaceHolder::SetFixedHeight(int32_t height) {
  if (!IsAcceptedFixedSize(height) || height == fixed_height_) return;
  fixed_height_ = height;
  ArrangeParent();
}

void PlaceHolder::Invalidate() {
  if (!IsVisible()) return;
  RECT rect = GetPos(true);
  POINT offset = GetScrollOffset();
  OffsetRect(&rect, -offset.x, -offset.y);
  if (window_) window_->InvalidateArea(rect);
}

// Every scrollable box paints and hit-tests its children shifted, so repaints and pointer tests
// of a control inside one follow the nearest scrolled ancestor; its floating children (its bars
// among them) stay put.
POINT PlaceHolder::GetScrollOffset() const {
  SIZE position{0, 0};
  // Floating exempts a child only from its direct parent's scrolling.
  if (float_ && parent_ && parent_->GetContentScroll(&position)) return POINT{0, 0};
  for (const Control* ancestor = parent_; ancestor; ancestor = ancestor->GetParent()) {
    // The nearest scrolled ancestor decides alone; offsets of nested boxes are not added up.
    if (ancestor->GetContentScroll(&position)) return POINT{position.cx, position.cy};
  }
  return POINT{0, 0};
}

}  // namespace ui
