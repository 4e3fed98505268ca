// The selected position of a list (a list box or a combo box), kept on the same item while items
// are inserted, moved and removed.
#pragma once

namespace ui {

class Control;
class IContainer;

class ListSelection {
 public:
  // -1 when nothing is selected.
  int index() const { return index_; }
  void Set(int index) { index_ = index; }
  void Clear() { index_ = -1; }

  // An item went in at `position`: a selection there or after it moves one on.
  void OnInserted(int position);
  // The item at `position` went: true when it was the selected one (the selection is then
  // cleared and the list picks another); a selection after it moves one back.
  bool OnRemoved(int position);
  // The selected item of `items`, or null; before a move, to follow it with Follow afterwards.
  Control* SelectedItem(const IContainer& items) const;
  void Follow(const IContainer& items, Control* selected);

 private:
  int index_ = -1;
};

}  // namespace ui
