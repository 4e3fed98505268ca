// A list item that is a text label, drawn in the list's item style.
#pragma once

#include "ui/box/ilist_item.h"
#include "ui/control/label.h"
#include "ui/list/ilist_owner.h"

namespace ui {

class CListElementUI : public LabelTemplate<Control>, public ListItemBase {
 public:
  // IListItem.
  bool SetItemSelected(bool select, bool notify) override;
  void PaintItemText(HDC dc, const RECT& rect) override;

  // Control.
  void SetVisible(bool visible) override;
  void HandleEvent(EventArgs* args) override;
  void Paint(HDC dc, const RECT& dirty) override;
};

class ListLabelElement : public CListElementUI {};

}  // namespace ui
