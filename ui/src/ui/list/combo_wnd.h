// The drop-down of a combo box: a borderless layered popup that lends the combo box's items to a
// vertical scrollable list while it is open. It closes through its own queue (a choice, Return or
// Escape posts WM_KILLFOCUS, whose handling posts WM_CLOSE), so that the handler that caused the
// close finishes first, and deletes itself once its native window is gone.
#pragma once

#include <string>

#include "ui/core/window.h"

namespace ui {

class Combo;
class ScrollableBox;

class CComboWnd : public Window {
 public:
  CComboWnd() = default;
  ~CComboWnd() override = default;

  // Places, creates and shows the drop-down of `owner`. When the native window cannot be made,
  // the items stay with the combo box, its drop-down is cleared and this object is deleted.
  void Open(Combo* owner);
  // Scrolls the list so that the item at `index` is visible.
  void ScrollItemIntoView(int index);
  // The combo box is going away while the drop-down is open: the items go back to it and the
  // drop-down is destroyed at once (this object with it), or, when this happens inside one of
  // the drop-down's own messages, as soon as that message is handled.
  void DetachOwner();
  // Takes an item out of the list (it is leaving the combo box); the list never owns it.
  void DropItem(Control* item);

  // Window.
  LRESULT HandleMessage(UINT message, WPARAM w_param, LPARAM l_param) override;
  std::u16string GetClassName() const override { return u"ComboWnd"; }
  UINT GetClassStyle() const override;
  void OnNcDestroy(HWND hwnd) override;

  Combo* GetOwner() const { return owner_; }
  ScrollableBox* GetList() const { return list_; }
  // Holds the list and routes the popup's mouse, paint and focus messages.
  Window* GetListManager() { return &list_manager_; }

 private:
  // A window object over the popup's own native window.
  class ListManager : public Window {
   public:
    void AttachHandle(HWND hwnd) { hwnd_ = hwnd; }
  };

  // Where the drop-down goes, in screen coordinates: below the combo box, or above it when the
  // work area ends before the drop-down would.
  RECT PlaceBelowOrAbove(HWND parent) const;
  LRESULT OnCreate();
  // Binds the items to the combo box again, out of sight, and empties the list.
  void ReturnItems();
  void PostKillFocus() { PostMessageW(hwnd_, WM_KILLFOCUS, 0, 0); }
  LRESULT DefaultHandling(UINT message, WPARAM w_param, LPARAM l_param);
  LRESULT Dispatch(UINT message, WPARAM w_param, LPARAM l_param);

  ListManager list_manager_;
  Combo* owner_ = nullptr;
  ScrollableBox* list_ = nullptr;
  int previous_selection_ = -1;
  // The items are bound to the list manager.
  bool items_lent_ = false;
  // How many of the drop-down's messages are being handled (nested sends count).
  int handling_ = 0;
};

}  // namespace ui
