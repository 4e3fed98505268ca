// A list item that is a box: it can hold any controls, selects itself when clicked, and tells
// its list and its own handlers about (de)selection, double clicks, Return and context menus.
#pragma once

#include "ui/box/box.h"
#include "ui/box/ilist_item.h"
#include "ui/list/ilist_owner.h"

namespace ui {

class ListContainerElement : public Box, public ListItemBase {
 public:
  explicit ListContainerElement(Layout* layout = nullptr) : Box(layout) {}

  // IListItem.
  bool SetItemSelected(bool select, bool notify) override;
  void PaintItemText(HDC, const RECT&) override {}

  // Control.
  void Activate() override;
  void SetVisible(bool visible) override;
  void HandleEvent(EventArgs* args) override;
  void SetAttribute(const std::u16string& name, const std::u16string& value) override;
  void Paint(HDC dc, const RECT& dirty) override;
};

// A hidden item gives up the selection; shared by both item kinds.
void DropSelectionWhenHidden(Control* control, IListItem* item, bool* selected);

}  // namespace ui
