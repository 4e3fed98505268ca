// A scrollable box whose children are selectable items: one selection, kept in step with
// insertions, moves and removals, chosen by mouse, keys and (optionally) the wheel, and scrolled
// into view when it changes.
#pragma once

#include <memory>

#include "ui/list/ilist_owner.h"
#include "ui/list/list_item_style.h"
#include "ui/list/list_selection.h"
#include "ui/scroll/scrollable_box.h"

namespace ui {

class ListBox : public ScrollableBox, public IListOwner {
 public:
  explicit ListBox(Layout* layout = nullptr);
  ~ListBox() override;

  // IListOwner.
  ListItemStyle* ItemStyle() override { return style_.get(); }
  int SelectedIndex() const override { return selection_.index(); }
  bool SelectIndex(int index, bool take_focus, bool notify) override;
  void RouteItemEvent(EventArgs* args) override { DispatchEvent(args); }
  void RevealRect(RECT rect) override;
  void StopScrollAnimation() override { StopLineAnimation(); }

  // IContainer: every road in and out keeps owners, indexes and the selection right.
  bool Add(Control* control) override;
  bool AddAt(Control* control, size_t index) override;
  bool Remove(Control* control) override;
  bool RemoveAt(size_t index) override;
  bool SetItemIndex(Control* control, size_t index) override;
  void RemoveAll() override;

  // Control.
  void HandleEvent(EventArgs* args) override;
  bool OnButtonDown(EventArgs* args) override;
  void SetAttribute(const std::u16string& name, const std::u16string& value) override;

  // Scrolls the child named `name` to the top of the view; false when it cannot.
  virtual bool ScrollItemToTop(const std::u16string& name);
  // The first shown child whose bottom is within the view; null when none.
  virtual Control* FirstVisibleItem();

  bool IsScrollSelect() const { return scroll_select_; }

 private:
  // Selects the neighbour a navigation key leads to; false when the key is not one.
  bool SelectByKey(char16_t key);

  std::unique_ptr<ListItemStyle> style_;
  bool scroll_select_ = false;
  ListSelection selection_;
};

}  // namespace ui
