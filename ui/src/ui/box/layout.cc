/*
 * Places children independently of each other in one shared rectangle, so they may overlap, and
 * measures them as the largest child plus the padding. It also holds the clamping and placing
 * helpers and reads the layout attributes. A change of padding or margin makes the owning box
 * rearrange.
 */
#include "ui/box/layout.h"

#include <algorithm>

#include "ui/box/box.h"
#include "ui/core/control.h"
#include "ui/utils/ui_string_util.h"

namespace ui {
namespace {

// Starts the maximum in SizeToChildren, low enough for an ordinary child size to replace it.
constexpr int kNoSize = -9999;

}  // namespace

// True means the name was handled, which ends the lookup in Box::SetAttribute.
bool Layout::SetAttribute(const std::u16string& name, const std::u16string& value) {
  if (name == u"padding") {
    std::vector<int> v = ReadNumberList(value, 4);
    SetPadding(RECT{v[0], v[1], v[2], v[3]});
    return true;
  }
  if (name == u"childmargin") {
    SetChildMargin(ReadNumberList(value, 1)[0]);
    return true;
  }
  return false;
}

void Layout::SetPadding(const RECT& padding) {
  padding_ = padding;
  // There is no owner until a box takes the layout over.
  if (owner_) owner_->Rearrange();
}

void Layout::SetChildMargin(int margin) {
  child_margin_ = margin;
  if (owner_) owner_->Rearrange();
}

// The maximum is applied last and wins a conflict: width 50 with minimum 100 and maximum 80 gives
// 80. A negative maximum sets no limit.
int Layout::ClampWidth(const Control* child, int width) {
  width = std::max(width, child->GetMinWidth());
  if (child->GetMaxWidth() >= 0) width = std::min(width, child->GetMaxWidth());
  return width;
}

int Layout::ClampHeight(const Control* child, int height) {
  height = std::max(height, child->GetMinHeight());
  if (child->GetMaxHeight() >= 0) height = std::min(height, child->GetMaxHeight());
  return height;
}

bool Layout::InFlow(const Control* child) { return child->IsVisible() && !child->IsFloat(); }

void Layout::PlaceFloatChild(Control* child, RECT rect) {
  if (!child->IsVisible()) return;
  RECT margin = child->GetMargin();
  rect.left += margin.left;
  rect.top += margin.top;
  rect.right -= margin.right;
  rect.bottom -= margin.bottom;
  SIZE available{rect.right - rect.left, rect.bottom - rect.top};
  SIZE size = child->EstimateSize(available);
  // Content wider than the space is measured again at the width it will get, so that its height
  // can follow: 320 wide in a space of 200 is estimated at 200. The auto width is then restored,
  // so the limit does not stick.
  if (child->GetFixedWidth() == kSizeAuto && child->GetFixedHeight() == kSizeAuto &&
      child->GetMaxWidth() == kSizeStretch) {
    int limit = std::max<int>(available.cx, 0);
    if (size.cx > limit) {
      child->SetFixedWidth(limit, false);
      size = child->EstimateSize(available);
      child->SetFixedWidth(kSizeAuto, false);
    }
  }
  // Stretch is resolved to the space left inside the margins before clamping, so the child's own
  // limits still apply.
  if (size.cx == kSizeStretch) size.cx = std::max<int>(available.cx, 0);
  size.cx = ClampWidth(child, size.cx);
  if (size.cy == kSizeStretch) size.cy = std::max<int>(available.cy, 0);
  size.cy = ClampHeight(child, size.cy);
  int left = rect.left;
  if (child->GetHorAlignType() == kHorAlignRight) left = rect.right - size.cx;
  // In a span from 10 to 210, a child 80 wide starts at 10 + (200 - 80) / 2 = 70.
  if (child->GetHorAlignType() == kHorAlignCenter) left = rect.left + (available.cx - size.cx) / 2;
  int top = rect.top;
  if (child->GetVerAlignType() == kVerAlignBottom) top = rect.bottom - size.cy;
  if (child->GetVerAlignType() == kVerAlignCenter) top = rect.top + (available.cy - size.cy) / 2;
  child->SetPos(RECT{left, top, left + size.cx, top + size.cy});
}

SIZE Layout::ArrangeChildren(const std::vector<Control*>& children, RECT rect) {
  for (Control* child : children)
    if (child->IsVisible()) PlaceFloatChild(child, rect);
  return SIZE{0, 0};
}

SIZE Layout::SizeToChildren(const std::vector<Control*>& children, SIZE available) {
  SIZE total{kNoSize, kNoSize};
  for (Control* child : children) {
    if (!child->IsVisible()) continue;
    SIZE size = child->EstimateSize(available);
    RECT margin = child->GetMargin();
    // A stretch size is a marker, not a length, so it is not clamped.
    if (size.cx != kSizeStretch) size.cx = ClampWidth(child, size.cx);
    if (size.cy != kSizeStretch) size.cy = ClampHeight(child, size.cy);
    total.cx = std::max<LONG>(total.cx, size.cx + margin.left + margin.right);
    total.cy = std::max<LONG>(total.cy, size.cy + margin.top + margin.bottom);
  }
  // Children 50 and 80 wide without margins, with 10 of padding on each side, give 100.
  total.cx += padding_.left + padding_.right;
  total.cy += padding_.top + padding_.bottom;
  return total;
}

}  // namespace ui
