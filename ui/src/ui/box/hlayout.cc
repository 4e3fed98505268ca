/*
 * Runs the shared axis routines horizontally; only measuring is given the padding, since
 * Box::SetPos takes it off before arranging.
 */
#include "ui/box/hlayout.h"

#include "ui/box/linear_layout.h"

namespace ui {

SIZE HLayout::ArrangeChildren(const std::vector<Control*>& children, RECT rect) {
  return ArrangeAlongAxis(LayoutAxis::kHorizontal, children, rect, child_margin_);
}

SIZE HLayout::SizeToChildren(const std::vector<Control*>& children, SIZE available) {
  return SizeAlongAxis(LayoutAxis::kHorizontal, children, available, child_margin_, padding_);
}

}  // namespace ui
