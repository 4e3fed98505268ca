/*
 * Links a box used as a list item to its list: user actions select the item, the list is told, and
 * events go out to handlers. The selected flag lives in the item and the index in the list, so
 * selecting updates both through mutual calls. Painting puts the list's shared item background
 * beneath the box's own content.
 */
#include "ui/list/list_container_element.h"

#include "ui/core/window.h"
#include "ui/list/list_item_style.h"
#include "ui/markup/control_factory.h"

namespace ui {

constexpr char16_t kKeyReturn = 13;

// The flag is cleared directly because SetItemSelected refuses a disabled item. The list then
// drops its index and picks no replacement.
void DropSelectionWhenHidden(Control* control, IListItem* item, bool* selected) {
  if (control->IsVisible() || !*selected) return;
  *selected = false;
  if (IListOwner* owner = item->ListOwner()) owner->SelectIndex(-1, false, true);
}

// A disabled item refuses both selecting and deselecting. Only selecting is passed to the list,
// since SelectIndex clears its own index when it deselects an item.
bool ListContainerElement::SetItemSelected(bool select, bool notify) {
  if (!IsEnabled()) return false;
  selected_ = select;
  if (select && owner_) owner_->SelectIndex(index_, false, notify);
  Invalidate();
  if (notify) SendEvent(select ? kEventSelect : kEventUnSelect);
  return true;
}

// Selects first, so a click handler finds an enabled item already selected.
void ListContainerElement::Activate() {
  SetItemSelected(true, true);
  SendEvent(kEventClick);
}

void ListContainerElement::SetVisible(bool visible) {
  // Must come first: the helper asks IsVisible for the new state.
  Box::SetVisible(visible);
  DropSelectionWhenHidden(this, this, &selected_);
}

void ListContainerElement::HandleEvent(EventArgs* args) {
  if (!mouse_enabled_ && IsMouseEvent(args->type)) {
    if (owner_)
      owner_->RouteItemEvent(args);
    else
      Box::HandleEvent(args);
    return;
  }
  switch (args->type) {
    case kEventInternalDoubleClick:
      if (IsActivatable()) SendEvent(kEventMouseDoubleClick);
      return;
    case kEventKeyDown:
      // When any of these conditions fails, Return falls through to the box's own handling.
      if (args->key_char == kKeyReturn && IsEnabled() && IsActivatable() && window_) {
        SendEvent(kEventReturn);
        return;
      }
      break;
    case kEventInternalMenu:
      if (IsEnabled()) {
        // Selection comes before the menu event, so a handler can act on the selected item.
        SetItemSelected(true, true);
        SendEvent(kEventMouseMenu);
        Invalidate();
        return;
      }
      break;
    default:
      break;
  }
  Box::HandleEvent(args);
}

void ListContainerElement::SetAttribute(const std::u16string& name, const std::u16string& value) {
  // Any value selects, as skins write it.
  if (name == u"selected")
    SetItemSelected(true, true);
  else
    Box::SetAttribute(name, value);
}

void ListContainerElement::Paint(HDC dc, const RECT& dirty) {
  RECT overlap;
  if (!IntersectRect(&overlap, &dirty, &rect_)) return;
  // Drawn before the box, or it would cover the item's children.
  if (owner_) owner_->ItemStyle()->PaintItemBackground(dc, this, selected_, index_);
  Box::Paint(dc, dirty);
}

UI_MARKUP_CONTROL(ListContainerElement, new ListContainerElement())

}  // namespace ui
