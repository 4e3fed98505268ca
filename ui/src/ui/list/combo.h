// A drop-down selector: a box of list items that shows only the selected item's text, and opens
// its items in a popup list (CComboWnd) below itself, or above when there is no room below.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/box/box.h"
#include "ui/list/ilist_owner.h"
#include "ui/list/list_item_style.h"
#include "ui/list/list_selection.h"

namespace ui {

class CComboWnd;

class Combo : public Box, public IListOwner {
 public:
  static constexpr int32_t kDefaultDropHeight = 150;

  Combo();
  ~Combo() override;

  // IListOwner.
  ListItemStyle* ItemStyle() override { return style_.get(); }
  int SelectedIndex() const override { return selection_.index(); }
  bool SelectIndex(int index, bool take_focus, bool notify) override;
  void RouteItemEvent(EventArgs* args) override { DispatchEvent(args); }
  void RevealRect(RECT) override {}
  void StopScrollAnimation() override {}

  // IContainer: items get this combo box as their list and their positions.
  bool Add(Control* control) override;
  bool AddAt(Control* control, size_t index) override;
  bool Remove(Control* control) override;
  bool RemoveAt(size_t index) override;
  bool SetItemIndex(Control* control, size_t index) override;
  void RemoveAll() override;

  // Control.
  void SetPos(RECT rect) override;
  void Activate() override;
  void HandleEvent(EventArgs* args) override;
  void SetAttribute(const std::u16string& name, const std::u16string& value) override;
  void Paint(HDC dc, const RECT& dirty) override;
  void PaintText(HDC dc) override;

  // The open drop-down; null while closed.
  CComboWnd* GetDropDown() const { return drop_down_; }
  // Told by the drop-down when its native window has gone.
  void OnDropDownClosed(CComboWnd* drop_down);
  const std::u16string& GetDropBoxAttributeList() const { return drop_box_attributes_; }
  // Width 0 or less: the combo box's own width.
  SIZE GetDropBoxSize() const { return SIZE{drop_width_, drop_height_}; }

 private:
  // Raises "select" the way the drop-down's window would.
  void NotifySelect(int index, int previous);

  CComboWnd* drop_down_ = nullptr;
  ListSelection selection_;
  std::u16string drop_box_attributes_;
  int32_t drop_width_ = 0;
  int32_t drop_height_ = kDefaultDropHeight;
  std::unique_ptr<ListItemStyle> style_;
};

}  // namespace ui
