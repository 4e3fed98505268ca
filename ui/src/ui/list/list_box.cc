/*
 * Keeps one selection over scrollable children, along with the position stored in the items. Keys,
 * the wheel and clicks on items end in SelectIndex, which releases the old item, asks the new one
 * to accept and scrolls to it. Items may also start a selection by calling back into the list, so
 * SelectIndex and the items' SetItemSelected call each other and rely on early returns to stop.
 * Insertions, removals and moves change the base box first, then renumber the items, then correct
 * the selection.
 */
#include "ui/list/list_box.h"

#include <algorithm>

#include "ui/box/hlayout.h"
#include "ui/box/ilist_item.h"
#include "ui/box/tile_layout.h"
#include "ui/box/vlayout.h"
#include "ui/core/window.h"
#include "ui/list/list_container_element.h"
#include "ui/markup/control_factory.h"

namespace ui {

// The style keeps a pointer back to this list to repaint it; the list owns the style, so that
// pointer stays valid for the style's lifetime.
ListBox::ListBox(Layout* layout) : ScrollableBox(layout), style_(new ListItemStyle(this)) {}

ListBox::~ListBox() = default;

// The old item is released before the new one is checked, so a refused index leaves nothing
// selected. Index -1 clears a selection and returns false, yet returns true when nothing was
// selected to begin with.
bool ListBox::SelectIndex(int index, bool take_focus, bool notify) {
  if (index == selection_.index()) return true;
  const int previous = selection_.index();
  if (selection_.index() >= 0) {
    if (auto* item = dynamic_cast<IListItem*>(selection_.SelectedItem(*this)))
      item->SetItemSelected(false, notify);
    selection_.Clear();
  }
  if (index < 0) return false;
  Control* control = GetItemAt(static_cast<size_t>(index));
  auto* item = dynamic_cast<IListItem*>(control);
  if (!control || !control->IsVisible() || !control->IsEnabled() || !item) return false;
  // Set before the item is told: its SetItemSelected calls SelectIndex with the same index, which
  // must return at the first test instead of recursing.
  selection_.Set(index);
  if (!item->SetItemSelected(true, notify)) {
    selection_.Clear();
    return false;
  }
  RevealRect(control->GetPos());
  if (take_focus) control->SetFocus();
  if (window_ && notify) SendEvent(kEventSelect, static_cast<WPARAM>(index), previous);
  return true;
}

// Item positions do not move with scrolling, so the current scroll offset is subtracted before the
// rectangle is compared with the padded view.
void ListBox::RevealRect(RECT rect) {
  const SIZE scroll = ScrollPosition();
  OffsetRect(&rect, -scroll.cx, -scroll.cy);
  const RECT padding = layout_->GetPadding();
  RECT view{rect_.left + padding.left, rect_.top + padding.top, rect_.right - padding.right,
            rect_.bottom - padding.bottom};
  ScrollBar* horizontal = HorizontalScrollBar();
  if (horizontal && horizontal->IsVisible()) view.bottom -= horizontal->GetFixedHeight();
  const bool inside = rect.left >= view.left && rect.right <= view.right && rect.top >= view.top &&
                      rect.bottom <= view.bottom;
  if (inside) {
    // Nothing to scroll here, so a list nested in another list's item passes the request outwards,
    // with its own scroll offset already taken off.
    if (auto* element = dynamic_cast<ListContainerElement*>(parent_))
      if (IListOwner* owner = element->ListOwner()) owner->RevealRect(rect);
    return;
  }
  int dx = 0;
  if (rect.left < view.left) dx = rect.left - view.left;
  if (rect.right > view.right) dx = rect.right - view.right;
  int dy = 0;
  if (rect.top < view.top) dy = rect.top - view.top;
  // With a view of 0 to 100 and an item at 130 to 150, dy is 50. An item taller than the view that
  // overhangs both ends aligns at its bottom, since this test runs last.
  if (rect.bottom > view.bottom) dy = rect.bottom - view.bottom;
  SetScrollPosition(scroll.cx + dx, scroll.cy + dy);
}

bool ListBox::Add(Control* control) { return AddAt(control, items_.size()); }

// Unlike the box's plain insertion, an item placed anywhere gets this list and its position,
// and the selection follows the item it was on.
bool ListBox::AddAt(Control* control, size_t index) {
  if (auto* item = dynamic_cast<IListItem*>(control)) {
    item->SetListOwner(this);
    item->SetListIndex(static_cast<int>(index));
  }
  if (!ScrollableBox::AddAt(control, index)) return false;
  RenumberListItemsFrom(static_cast<int>(index));
  selection_.OnInserted(static_cast<int>(index));
  return true;
}

// The position is read first because the control cannot be looked up after removal. OnRemoved has
// already cleared the index when SelectIndex runs, so the removed item is not called again.
bool ListBox::Remove(Control* control) {
  const int position = GetItemIndex(control);
  if (position < 0) return false;
  if (!RemoveItem(control)) return false;
  RenumberListItemsFrom(position);
  if (selection_.OnRemoved(position)) SelectIndex(FindSelectable(position, false), false, true);
  return true;
}

bool ListBox::RemoveAt(size_t index) {
  Control* control = GetItemAt(index);
  return control ? Remove(control) : false;
}

// The selected item is remembered by pointer, as its index may shift. Moving 5 to 2 changes
// positions 2 to 5, so renumbering starts at the smaller of the two.
bool ListBox::SetItemIndex(Control* control, size_t index) {
  Control* selected = selection_.SelectedItem(*this);
  const int old_index = GetItemIndex(control);
  if (!ScrollableBox::SetItemIndex(control, index)) return false;
  RenumberListItemsFrom(std::min(old_index, static_cast<int>(index)));
  selection_.Follow(*this, selected);
  return true;
}

void ListBox::RemoveAll() {
  selection_.Clear();
  ScrollableBox::RemoveAll();
}

// Returns true for a navigation key even when no selection results, so the key does not go on to
// the base box.
bool ListBox::SelectByKey(char16_t key) {
  switch (key) {
    case VK_HOME:
      SelectIndex(FindSelectable(0, false), true, true);
      return true;
    case VK_END:
      SelectIndex(FindSelectable(GetCount() - 1, true), true, true);
      return true;
    case VK_UP:
      SelectIndex(FindSelectable(selection_.index() - 1, false), true, true);
      return true;
    case VK_DOWN:
      SelectIndex(FindSelectable(selection_.index() + 1, true), true, true);
      return true;
    default:
      return false;
  }
}

void ListBox::HandleEvent(EventArgs* args) {
  if (!mouse_enabled_ && IsMouseEvent(args->type)) {
    if (parent_)
      parent_->DispatchEvent(args);
    else
      ScrollableBox::HandleEvent(args);
    return;
  }
  switch (args->type) {
    case kEventKeyDown:
      if (SelectByKey(args->key_char)) return;
      break;
    case kEventMouseScrollWheel:
      if (scroll_select_) {
        // The parameter is unsigned; without the signed cast a downward turn would read as a large
        // positive number.
        const bool up = static_cast<intptr_t>(args->w_param) > 0;
        SelectByKey(up ? VK_UP : VK_DOWN);
        return;
      }
      break;
    case kEventMouseButtonDown:
    case kEventMouseButtonUp:
      // Presses on the list's own surface stop here; those with another sender go on to the base
      // box.
      if (args->sender == this) return;
      break;
    default:
      break;
  }
  ScrollableBox::HandleEvent(args);
}

bool ListBox::OnButtonDown(EventArgs*) {
  if (IsEnabled()) {
    state_ = kControlStatePushed;
    mouse_focused_ = true;
    Invalidate();
  }
  StopScrollAnimation();
  return true;
}

void ListBox::SetAttribute(const std::u16string& name, const std::u16string& value) {
  // The style is asked first; a name it accepts does not reach the base box.
  if (style_->SetAttribute(name, value)) return;
  if (name == u"scrollselect")
    scroll_select_ = value == u"true";
  else
    ScrollableBox::SetAttribute(name, value);
}

bool ListBox::ScrollItemToTop(const std::u16string& name) {
  for (Control* child : items_) {
    if (child->GetName() != name) continue;
    if (ScrollRange().cy == 0) return false;
    // Both values are content coordinates, so the difference is the scroll offset itself: a child
    // at 115 in a list at 10 with padding 5 gives 100.
    const int y = child->GetPos().top - (rect_.top + layout_->GetPadding().top);
    if (y < 0) return false;
    SetScrollPosition(ScrollPosition().cx, y);
    return true;
  }
  return false;
}

Control* ListBox::FirstVisibleItem() {
  // The content coordinate at the top of the view. With no offset or padding, 20-high rows and a
  // scroll of 30, the row at 20 to 40 is returned though partly cut off.
  const int top = rect_.top + layout_->GetPadding().top + ScrollPosition().cy;
  for (Control* child : items_)
    if (child->IsVisible() && !child->IsFloat() && child->GetPos().bottom >= top) return child;
  return nullptr;
}

UI_MARKUP_CONTROL(HListBox, new ListBox(new HLayout()))
UI_MARKUP_CONTROL(VListBox, new ListBox(new VLayout()))
UI_MARKUP_CONTROL(TileListBox, new ListBox(new TileLayout()))

}  // namespace ui
