/*
 * Runs the shared linear flow down the y axis; the padding is handed over for sizing, while
 * arranging works within the given rectangle.
 */
#include "ui/box/vlayout.h"

#include "ui/box/linear_layout.h"

namespace ui {

SIZE VLayout::ArrangeChildren(const std::vector<Control*>& children, RECT rect) {
  return ArrangeAlongAxis(LayoutAxis::kVertical, children, rect, child_margin_);
}

SIZE VLayout::SizeToChildren(const std::vector<Control*>& children, SIZE available) {
  return SizeAlongAxis(LayoutAxis::kVertical, children, available, child_margin_, padding_);
}

}  // namespace ui
