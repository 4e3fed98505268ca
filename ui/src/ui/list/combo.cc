/*
 * Keeps a list of items with at most one selected, and lends them to a popup window while it is
 * open. Activate creates the popup, and the popup reports back through OnDropDownClosed. Keys end
 * in SelectIndex, which moves the selection and raises the event. The methods that change the list
 * keep three things in step: the items' stored indexes, the selection and the popup's own list.
 */
#include "ui/list/combo.h"

#include <algorithm>
#include <memory>

#include "ui/box/ilist_item.h"
#include "ui/core/window.h"
#include "ui/list/combo_wnd.h"
#include "ui/markup/control_factory.h"
#include "ui/utils/ui_string_util.h"

namespace ui {

Combo::Combo() : Box(new Layout()), style_(new ListItemStyle(this)) {}

Combo::~Combo() {
  // The drop-down keeps pointers to this combo box and its items: it gives the items back and
  // goes before they do.
  if (CComboWnd* drop_down = drop_down_) {
    // Cleared first, so code reached from DetachOwner already sees the combo box as closed.
    drop_down_ = nullptr;
    drop_down->DetachOwner();
  }
}

bool Combo::SelectIndex(int index, bool take_focus, bool notify) {
  // Every selection made while the list is open closes it.
  if (drop_down_ && IsWindow(drop_down_->GetHWND()))
    PostMessageW(drop_down_->GetHWND(), WM_CLOSE, 1, 0);
  if (index == selection_.index()) return true;
  const int previous = selection_.index();
  if (selection_.index() >= 0) {
    Control* old = selection_.SelectedItem(*this);
    if (!old) return false;
    if (auto* item = dynamic_cast<IListItem*>(old)) item->SetItemSelected(false, true);
    selection_.Clear();
  }
  // The old selection is gone by now, so a negative index clears it and returns false. Too large
  // an index is cut to the last item: 9 among 5 items becomes 4.
  if (index < 0 || items_.empty()) return false;
  index = std::min(index, GetCount() - 1);
  Control* control = GetItemAt(static_cast<size_t>(index));
  auto* item = dynamic_cast<IListItem*>(control);
  if (!control || !control->IsVisible() || !item) return false;
  selection_.Set(index);
  if (drop_down_ || take_focus) control->SetFocus();
  item->SetItemSelected(true, true);
  // NotifySelect reads the mouse position from the drop-down, so a closed combo box raises no
  // event even with `notify` set. The close above is only posted, which keeps the drop-down there
  // for this call.
  if (drop_down_ && notify) {
    // A "select" handler may delete the combo box.
    std::weak_ptr<obase::WeakFlag> alive = GetWeakFlag();
    NotifySelect(index, previous);
    if (alive.expired()) return true;
  }
  Invalidate();
  return true;
}

void Combo::NotifySelect(int index, int previous) {
  EventArgs args;
  args.type = kEventSelect;
  args.sender = this;
  args.time_stamp = GetTickCount();
  args.mouse_pos = drop_down_->GetLastMousePos();
  args.w_param = static_cast<WPARAM>(index);
  args.l_param = previous;
  DispatchEvent(&args);
}

bool Combo::Add(Control* control) {
  if (auto* item = dynamic_cast<IListItem*>(control)) {
    item->SetListOwner(this);
    // The count before adding is the position the item is about to take.
    item->SetListIndex(GetCount());
  }
  return Box::Add(control);
}

bool Combo::AddAt(Control* control, size_t index) {
  if (!Box::AddAt(control, index)) return false;
  if (auto* item = dynamic_cast<IListItem*>(control)) {
    item->SetListOwner(this);
    item->SetListIndex(static_cast<int>(index));
  }
  RenumberListItemsFrom(static_cast<int>(index) + 1);
  selection_.OnInserted(static_cast<int>(index));
  return true;
}

bool Combo::Remove(Control* control) {
  const int position = GetItemIndex(control);
  if (position < 0) return false;
  // The popup must forget the item before it is removed from here, or it would keep a pointer to
  // it.
  if (drop_down_) drop_down_->DropItem(control);
  if (!RemoveItem(control)) return false;
  RenumberListItemsFrom(position);
  if (selection_.OnRemoved(position)) SelectIndex(FindSelectable(position, false), false, true);
  return true;
}

bool Combo::RemoveAt(size_t index) {
  Control* control = GetItemAt(index);
  return control ? Remove(control) : false;
}

bool Combo::SetItemIndex(Control* control, size_t index) {
  const int old_index = GetItemIndex(control);
  if (old_index < 0) return false;
  if (old_index == static_cast<int>(index)) return true;
  // The selection is remembered as a control, because the move may change its index.
  Control* selected = selection_.SelectedItem(*this);
  if (!Box::SetItemIndex(control, index)) return false;
  // Moving 5 to 2 or 2 to 5 both renumber from 2; items before that keep their place.
  RenumberListItemsFrom(std::min(old_index, static_cast<int>(index)));
  selection_.Follow(*this, selected);
  return true;
}

void Combo::RemoveAll() {
  selection_.Clear();
  if (drop_down_)
    for (Control* child : items_) drop_down_->DropItem(child);
  Box::RemoveAll();
}

void Combo::SetPos(RECT rect) {
  // The items are shown only in the drop-down: here they are out of sight and out of reach.
  // While the drop-down holds them, its list places them.
  for (Control* child : items_)
    if (child->GetParent() == this) child->SetPos(RECT{0, 0, 0, 0});
  Control::SetPos(rect);
}

void Combo::Activate() {
  if (!IsActivatable() || drop_down_) return;
  // Stored before Open, since a failing Open calls OnDropDownClosed, which clears the pointer only
  // if it matches.
  drop_down_ = new CComboWnd();
  drop_down_->Open(this);
  // Open clears the drop-down when its window could not be made.
  if (drop_down_) drop_down_->SendNotify(this, kEventClick, 0, 0);
  Invalidate();
}

void Combo::OnDropDownClosed(CComboWnd* drop_down) {
  if (drop_down_ != drop_down) return;
  drop_down_ = nullptr;
  Invalidate();
}

void Combo::HandleEvent(EventArgs* args) {
  if (!mouse_enabled_ && IsMouseEvent(args->type)) {
    if (parent_)
      parent_->DispatchEvent(args);
    else
      Control::HandleEvent(args);
    return;
  }
  if (args->type == kEventMouseMove || args->type == kEventInternalMenu) return;
  if (args->type == kEventKeyDown) {
    switch (args->key_char) {
      case VK_PRIOR:
      case VK_UP:
        // With item 2 selected, Up starts looking at 1 and Down at 3.
        SelectIndex(FindSelectable(selection_.index() - 1, false), false, true);
        return;
      case VK_NEXT:
      case VK_DOWN:
        SelectIndex(FindSelectable(selection_.index() + 1, true), false, true);
        return;
      case VK_HOME:
        SelectIndex(FindSelectable(0, false), false, true);
        return;
      case VK_END:
        SelectIndex(FindSelectable(GetCount() - 1, true), false, true);
        return;
      default:
        break;
    }
  }
  Control::HandleEvent(args);
}

void Combo::SetAttribute(const std::u16string& name, const std::u16string& value) {
  if (style_->SetAttribute(name, value)) return;
  if (name == u"dropbox") {
    drop_box_attributes_ = value;
  } else if (name == u"vscrollbar") {
    // The drop-down's list always has a vertical bar.
  } else if (name == u"dropboxsize") {
    size_t end = 0;
    drop_width_ = static_cast<int32_t>(ReadDecimal(value, 0, &end));
    size_t height_end = 0;
    // Starting at end + 1 skips the separator: "200,300" gives width 200 and height 300.
    const long height = ReadDecimal(value, end + 1, &height_end);
    // Without a second number the height stays as it was.
    if (height_end != end + 1) drop_height_ = static_cast<int32_t>(height);
  } else {
    Box::SetAttribute(name, value);
  }
}

void Combo::Paint(HDC dc, const RECT& dirty) {
  RECT overlap{};
  if (!IntersectRect(&overlap, &dirty, &rect_)) return;
  // The items are drawn by the drop-down, not here.
  Control::Paint(dc, dirty);
}

void Combo::PaintText(HDC dc) {
  if (selection_.index() < 0) return;
  // The item draws its text into the combo box's rectangle, as its own is empty or lies in the
  // popup.
  if (auto* item = dynamic_cast<IListItem*>(selection_.SelectedItem(*this)))
    item->PaintItemText(dc, GetPos(true));
}

UI_MARKUP_CONTROL(Combo, new Combo())

}  // namespace ui
