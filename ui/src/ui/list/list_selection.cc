/*
 * Index arithmetic that keeps a selection on its item while neighbours come, go or move.
 */
#include "ui/list/list_selection.h"

#include <cstddef>

#include "ui/core/icontainer.h"

namespace ui {

// With 2 selected, inserting at 2 gives 3; inserting at 3 changes nothing.
void ListSelection::OnInserted(int position) {
  if (index_ >= 0 && position <= index_) ++index_;
}

bool ListSelection::OnRemoved(int position) {
  if (position == index_) {
    index_ = -1;
    return true;
  }
  // With 3 selected, removing 1 gives 2.
  if (position < index_) --index_;
  return false;
}

Control* ListSelection::SelectedItem(const IContainer& items) const {
  return index_ >= 0 ? items.GetItemAt(static_cast<size_t>(index_)) : nullptr;
}

void ListSelection::Follow(const IContainer& items, Control* selected) {
  if (selected) index_ = items.GetItemIndex(selected);
}

}  // namespace ui
