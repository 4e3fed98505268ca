/*
 * Measures and places a box's in-flow children along one axis, with x and y folded into "main" and
 * "cross" by a small view type. Arranging takes two passes: the first sums the fixed lengths and
 * counts the stretching children, the second turns that into a share and sets the positions one
 * after another. Sizing is a single pass that adds up the main lengths and keeps the largest cross
 * length. Both ask the children for estimates and hold fixed lengths to each child's minimum and
 * maximum.
 */
#include "ui/box/linear_layout.h"

#include <algorithm>

#include "ui/box/layout.h"
#include "ui/core/control.h"

namespace ui {
namespace {

// A child's measures seen along the axis: "main" is the flow direction, "cross" the other.
struct AxisView {
  LayoutAxis axis;

  bool horizontal() const { return axis == LayoutAxis::kHorizontal; }
  LONG Main(SIZE size) const { return horizontal() ? size.cx : size.cy; }
  LONG Cross(SIZE size) const { return horizontal() ? size.cy : size.cx; }
  // The inverse of Main and Cross: on the vertical axis Size(10, 20) gives cx 20 and cy 10.
  SIZE Size(LONG main, LONG cross) const {
    return horizontal() ? SIZE{main, cross} : SIZE{cross, main};
  }
  // Margins before and after along the main axis, and at the cross start and end.
  LONG MainBefore(const RECT& m) const { return horizontal() ? m.left : m.top; }
  LONG MainAfter(const RECT& m) const { return horizontal() ? m.right : m.bottom; }
  LONG CrossBefore(const RECT& m) const { return horizontal() ? m.top : m.left; }
  LONG CrossAfter(const RECT& m) const { return horizontal() ? m.bottom : m.right; }
  int ClampMain(const Control* child, int value) const {
    return horizontal() ? Layout::ClampWidth(child, value) : Layout::ClampHeight(child, value);
  }
  int ClampCross(const Control* child, int value) const {
    return horizontal() ? Layout::ClampHeight(child, value) : Layout::ClampWidth(child, value);
  }
  // 0 start, 1 centre, 2 end along the cross axis.
  int CrossAlign(const Control* child) const {
    // The cross axis of a horizontal flow is y, so the vertical alignment counts there; the casts
    // rely on both enumerations using the numbers above.
    return horizontal() ? static_cast<int>(child->GetVerAlignType())
                        : static_cast<int>(child->GetHorAlignType());
  }
  RECT Rect(LONG main_start, LONG cross_start, LONG main_length, LONG cross_length) const {
    if (horizontal())
      return RECT{main_start, cross_start, main_start + main_length, cross_start + cross_length};
    return RECT{cross_start, main_start, cross_start + cross_length, main_start + main_length};
  }
};

}  // namespace

SIZE ArrangeAlongAxis(LayoutAxis axis, const std::vector<Control*>& children, RECT rect,
                      int child_margin) {
  const AxisView view{axis};
  const LONG main_length = view.Main(SIZE{rect.right - rect.left, rect.bottom - rect.top});
  const LONG cross_length = view.Cross(SIZE{rect.right - rect.left, rect.bottom - rect.top});
  const LONG main_start = view.horizontal() ? rect.left : rect.top;
  const LONG cross_start = view.horizontal() ? rect.top : rect.left;
  const LONG cross_end = view.horizontal() ? rect.bottom : rect.right;

  // First pass: what the fixed children take and how many stretch.
  long fixed_total = 0;
  int stretch_count = 0;
  int count = 0;
  for (Control* child : children) {
    if (!Layout::InFlow(child)) continue;
    // Nothing is placed yet, so the child is offered the whole rectangle; the second pass asks
    // again with what is really left.
    SIZE size = child->EstimateSize(view.Size(main_length, cross_length));
    RECT m = child->GetMargin();
    if (view.Main(size) == kSizeStretch) {
      ++stretch_count;
      // A stretching child adds just its margins here, as its length comes out of the share.
      fixed_total += view.MainBefore(m) + view.MainAfter(m);
    } else {
      fixed_total +=
          view.ClampMain(child, view.Main(size)) + view.MainBefore(m) + view.MainAfter(m);
    }
    ++count;
  }
  if (count > 1) fixed_total += static_cast<long>(child_margin) * (count - 1);
  long share = 0;
  long leftover = 0;
  if (stretch_count > 0) {
    // With a length of 100, 30 of it fixed and three stretching children, the share is 23 and the
    // leftover 1, so the first of them gets 24. When the fixed part exceeds the length the share
    // stops at 0, the leftover is negative and no extra pixel is handed out.
    share = std::max<long>((main_length - fixed_total) / stretch_count, 0);
    leftover = main_length - share * stretch_count - fixed_total;
  }

  // Second pass: place them in order.
  long position = main_start;
  long remaining = main_length;
  long used = 0;
  for (Control* child : children) {
    if (!child->IsVisible()) continue;
    if (child->IsFloat()) {
      // A floating child gets the whole rectangle and moves neither position nor remaining, so its
      // siblings are placed as if it were absent.
      Layout::PlaceFloatChild(child, rect);
      continue;
    }
    RECT m = child->GetMargin();
    remaining -= view.MainBefore(m);
    SIZE size = child->EstimateSize(view.Size(remaining, cross_length));
    long main = view.Main(size);
    if (main == kSizeStretch) {
      main = share;
      if (leftover > 0) {
        ++main;
        --leftover;
      }
    }
    main = view.ClampMain(child, static_cast<int>(main));
    long cross = view.Cross(size);
    if (cross == kSizeStretch) cross = cross_length - view.CrossBefore(m) - view.CrossAfter(m);
    // Margins wider than the rectangle would otherwise give a stretching child a negative length.
    if (cross < 0) cross = 0;
    cross = view.ClampCross(child, static_cast<int>(cross));
    long cross_at = cross_start + view.CrossBefore(m);
    if (view.CrossAlign(child) == 2) cross_at = cross_end - view.CrossAfter(m) - cross;
    // Centres within the space between the margins: a length of 100, a child of 40 and a leading
    // margin of 10 give (100 - 40 + 10) / 2 = 35, which leaves 25 on both sides of the child.
    if (view.CrossAlign(child) == 1)
      cross_at =
          cross_start + (cross_length - cross + view.CrossBefore(m) - view.CrossAfter(m)) / 2;
    child->SetPos(view.Rect(position + view.MainBefore(m), cross_at, main, cross));
    // The position ends one child margin past the last child; the used length leaves that out and
    // gains the inner gaps after the loop.
    position += view.MainBefore(m) + main + view.MainAfter(m) + child_margin;
    used += view.MainBefore(m) + main + view.MainAfter(m);
    remaining -= main + view.MainAfter(m) + child_margin;
  }
  if (count >= 2) used += static_cast<long>(child_margin) * (count - 1);
  return view.Size(used, cross_length);
}

SIZE SizeAlongAxis(LayoutAxis axis, const std::vector<Control*>& children, SIZE available,
                   int child_margin, const RECT& padding) {
  const AxisView view{axis};
  long main_total = 0;
  long cross_most = 0;
  int count = 0;
  for (Control* child : children) {
    if (!Layout::InFlow(child)) continue;
    SIZE size = child->EstimateSize(available);
    RECT m = child->GetMargin();
    long main = view.Main(size);
    long cross = view.Cross(size);
    if (main != kSizeStretch) main = view.ClampMain(child, static_cast<int>(main));
    if (cross != kSizeStretch) cross = view.ClampCross(child, static_cast<int>(cross));
    main_total += main + view.MainBefore(m) + view.MainAfter(m);
    cross_most = std::max(cross_most, cross + view.CrossBefore(m) + view.CrossAfter(m));
    ++count;
  }
  if (count > 1) main_total += static_cast<long>(child_margin) * (count - 1);
  SIZE total = view.Size(main_total, cross_most);
  // Padding belongs to real sides, so it is added once the view has turned main and cross back
  // into width and height.
  total.cx += padding.left + padding.right;
  total.cy += padding.top + padding.bottom;
  return total;
}

}  // namespace ui
