/*
 * Makes a text label behave as a list item: a press of either mouse button selects it through its
 * list, and the list's style paints it. Without a list it paints as an ordinary label.
 */
#include "ui/list/list_label_element.h"

#include "ui/list/list_container_element.h"
#include "ui/list/list_item_style.h"
#include "ui/markup/control_factory.h"

namespace ui {

// The notify argument is ignored: the list is always asked to notify, and the item sends no event
// itself. The equality test ends the mutual calls, returning true so that the list accepts the
// selection.
bool CListElementUI::SetItemSelected(bool select, bool) {
  if (!IsEnabled()) return false;
  if (select == selected_) return true;
  selected_ = select;
  if (select && owner_) owner_->SelectIndex(index_, false, true);
  Invalidate();
  return true;
}

void CListElementUI::SetVisible(bool visible) {
  LabelTemplate<Control>::SetVisible(visible);
  DropSelectionWhenHidden(this, this, &selected_);
}

void CListElementUI::HandleEvent(EventArgs* args) {
  if (!mouse_enabled_ && IsMouseEvent(args->type)) {
    if (owner_)
      owner_->RouteItemEvent(args);
    else
      LabelTemplate<Control>::HandleEvent(args);
    return;
  }
  switch (args->type) {
    case kEventMouseButtonDown:
    case kEventMouseRightButtonDown:
      if (IsEnabled()) {
        // The click goes out before the selection changes, so its handler still sees the previous
        // selection.
        SendEvent(kEventClick);
        SetItemSelected(true, true);
        Invalidate();
      }
      return;
    case kEventMouseMove:
    case kEventMouseButtonUp:
      return;
    default:
      LabelTemplate<Control>::HandleEvent(args);
  }
}

void CListElementUI::PaintItemText(HDC dc, const RECT& rect) {
  // Without a list there is no style to draw with.
  if (!owner_) return;
  owner_->ItemStyle()->PaintItemText(dc, rect, ResolvedText(), state_, selected_);
}

void CListElementUI::Paint(HDC dc, const RECT& dirty) {
  if (!owner_) {
    LabelTemplate<Control>::Paint(dc, dirty);
    return;
  }
  if (!IntersectRect(&paint_rect_, &dirty, &rect_)) return;
  owner_->ItemStyle()->PaintItemBackground(dc, this, selected_, index_);
  // The text is laid out in the whole item, not the overlap, so a partial repaint does not shift
  // it.
  PaintItemText(dc, rect_);
}

UI_MARKUP_CONTROL(ListLabelElement, new ListLabelElement())

}  // namespace ui
