#include "ui/list/combo_wnd.h"

#include <algorithm>
#include <memory>
#include <typeinfo>

#include "ui/box/vlayout.h"
#include "ui/list/combo.h"
#include "ui/scroll/scroll_bar.h"
#include "ui/scroll/scrollable_box.h"

namespace ui {
namespace {

constexpr UINT kDropShadowClassStyle = 0x20000;  // CS_DROPSHADOW

// A client rectangle of `hwnd` in screen coordinates.
RECT ClientToScreenRect(HWND hwnd, RECT rect) {
  POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
  for (POINT& corner : corners) ClientToScreen(hwnd, &corner);
  return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

}  // namespace

UINT CComboWnd::GetClassStyle() const { return kDropShadowClassStyle; }

void CComboWnd::Open(Combo* owner) {
  owner_ = owner;
  list_ = nullptr;
  previous_selection_ = owner->SelectedIndex();
  Window* owner_window = owner->GetWindow();
  HWND parent = owner_window ? owner_window->GetHWND() : nullptr;
  HWND hwnd = nullptr;
  // A window that is made and destroyed at once deletes this object on its way out.
  std::weak_ptr<obase::WeakFlag> alive = GetWeakFlag();
  if (parent)
    hwnd = Create(parent, std::u16string(), WS_POPUP, WS_EX_TOOLWINDOW, true,
                  PlaceBelowOrAbove(parent));
  if (alive.expired()) return;
  if (!hwnd) {
    // Nothing was shown: the combo box stays closed and can be opened again.
    if (items_lent_) ReturnItems();
    owner_ = nullptr;
    owner->OnDropDownClosed(this);
    delete this;
    return;
  }
  HWND top = hwnd;
  while (HWND up = GetParent(top)) top = up;
  ShowWindow(hwnd, SW_SHOW);
  // The application window keeps its active frame while the popup has the focus.
  SendMessageW(top, WM_NCACTIVATE, TRUE, 0);
}

RECT CComboWnd::PlaceBelowOrAbove(HWND parent) const {
  RECT r = owner_->GetPos(true);
  POINT offset = owner_->GetScrollOffset();
  OffsetRect(&r, -offset.x, -offset.y);
  const SIZE drop = owner_->GetDropBoxSize();
  const LONG right = drop.cx > 0 ? r.left + drop.cx : r.right;
  LONG height = 2;
  for (int i = 0; i < owner_->GetCount(); ++i) {
    Control* item = owner_->GetItemAt(static_cast<size_t>(i));
    if (item->IsVisible()) height += item->EstimateSize(SIZE{right - r.left, drop.cy}).cy;
  }
  height = std::min<LONG>(height, drop.cy);
  RECT below = ClientToScreenRect(parent, RECT{r.left, r.bottom + 1, right, r.bottom + 1 + height});
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(parent, MONITOR_DEFAULTTOPRIMARY), &monitor);
  if (below.bottom <= monitor.rcWork.bottom) return below;
  return ClientToScreenRect(parent, RECT{r.left, r.top - height, right, r.top});
}

LRESULT CComboWnd::OnCreate() {
  list_manager_.AttachHandle(hwnd_);
  list_manager_.SetPaintDC(GetDC(hwnd_));
  Window::Windows().push_back(&list_manager_);
  list_ = new ScrollableBox(new VLayout());
  list_->SetWindow(&list_manager_, nullptr, true);
  list_->GetLayout()->SetPadding(RECT{1, 1, 1, 1});
  list_->SetBackgroundColor(u"bk_wnd_lightcolor");
  list_->SetBorderColor(u"combobox_border");
  list_->SetAttribute(u"bordersize", u"1,1,1,1");
  list_->SetAutoDestroy(false);
  list_->EnableScrollBars(true, false);
  if (owner_) {
    list_->ApplyAttributeList(owner_->GetDropBoxAttributeList());
    for (int i = 0; i < owner_->GetCount(); ++i)
      list_->Add(owner_->GetItemAt(static_cast<size_t>(i)));
    items_lent_ = true;
  }
  list_manager_.AttachRootControl(list_);
  Window* owner_window = owner_ ? owner_->GetWindow() : nullptr;
  if (owner_window) list_manager_.SetResourcePath(owner_window->GetResourcePath());
  list_manager_.Shadow().SetAttached(false);
  return 0;
}

void CComboWnd::DropItem(Control* item) {
  if (!list_ || list_->GetItemIndex(item) < 0) return;
  item->FindControl(
      [this](Control* control, void*) -> Control* {
        list_manager_.ForgetControl(control);
        return nullptr;
      },
      nullptr, 0);
  list_->Remove(item);
}

void CComboWnd::ReturnItems() {
  items_lent_ = false;
  if (Control* hover = list_manager_.GetHoverControl())
    list_manager_.SendNotify(hover, kEventMouseLeave);
  owner_->SetWindow(owner_->GetWindow(), owner_->GetParent(), false);
  owner_->SetPos(owner_->GetPos(true));
  if (!list_) return;
  while (list_->GetCount() > 0) DropItem(list_->GetItemAt(0));
}

void CComboWnd::DetachOwner() {
  if (items_lent_) ReturnItems();
  owner_ = nullptr;
  if (!hwnd_ || !IsWindow(hwnd_)) return;
  // A handler of ours further up the stack still uses this object.
  if (handling_ > 0)
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  else
    DestroyWindow(hwnd_);
}

void CComboWnd::ScrollItemIntoView(int index) {
  if (!owner_ || !list_ || owner_->SelectedIndex() < 0) return;
  Control* item = list_->GetItemAt(static_cast<size_t>(index));
  if (!item) return;
  // Where the item stands on the screen: the list's content is shifted by its scroll position.
  const SIZE scroll = list_->ScrollPosition();
  RECT ir = item->GetPos();
  OffsetRect(&ir, -scroll.cx, -scroll.cy);
  RECT lr = list_->GetPos();
  ScrollBar* horizontal = list_->HorizontalScrollBar();
  if (horizontal && horizontal->IsVisible()) lr.bottom -= horizontal->GetFixedHeight();
  LONG dy = 0;
  if (ir.top < lr.top) dy = ir.top - lr.top;
  if (ir.bottom > lr.bottom) dy = ir.bottom - lr.bottom;
  if (dy != 0) list_->SetScrollPosition(scroll.cx, scroll.cy + dy);
}

LRESULT CComboWnd::DefaultHandling(UINT message, WPARAM w_param, LPARAM l_param) {
  bool handled = false;
  LRESULT result = list_manager_.HandleControlMessage(message, w_param, l_param, &handled);
  if (handled) return result;
  return CallWindowProcW(previous_proc_, hwnd_, message, w_param, l_param);
}

LRESULT CComboWnd::HandleMessage(UINT message, WPARAM w_param, LPARAM l_param) {
  // The message may end with this object: its native window destroyed on WM_CLOSE.
  std::weak_ptr<obase::WeakFlag> alive = GetWeakFlag();
  ++handling_;
  LRESULT result = Dispatch(message, w_param, l_param);
  if (!alive.expired()) --handling_;
  return result;
}

LRESULT CComboWnd::Dispatch(UINT message, WPARAM w_param, LPARAM l_param) {
  switch (message) {
    case WM_CREATE:
      return OnCreate();
    case WM_CLOSE:
      if (owner_ && items_lent_) {
        ReturnItems();
        // A press elsewhere in the form closed the drop-down: the focus stays where it went.
        Window* window = owner_->GetWindow();
        if (!window || !window->GetFocus()) owner_->SetFocus();
      }
      break;
    case WM_LBUTTONUP: {
      POINT point{0, 0};
      GetCursorPos(&point);
      ScreenToClient(hwnd_, &point);
      // A release on the scroll bar keeps the list open; anywhere else it is a choice.
      Control* control = list_manager_.FindControlAt(point);
      if (control && typeid(*control) != typeid(ScrollBar)) PostKillFocus();
      break;
    }
    case WM_KEYDOWN:
      if (!owner_) break;
      if (w_param == VK_RETURN) {
        PostKillFocus();
        break;
      }
      if (w_param == VK_ESCAPE) {
        owner_->SelectIndex(previous_selection_, true, true);
        ScrollItemIntoView(previous_selection_);
        PostKillFocus();
        break;
      }
      owner_->SendEvent(kEventKeyDown, w_param, l_param, static_cast<char16_t>(w_param));
      // The key's handlers may have deleted the combo box (owner_ is null then).
      if (owner_) ScrollItemIntoView(owner_->SelectedIndex());
      return 0;
    case WM_MOUSEWHEEL:
      if (!owner_) break;
      // The wheel chooses in the combo box; it does not scroll the list.
      owner_->SendEvent(kEventMouseScrollWheel,
                        static_cast<WPARAM>(static_cast<intptr_t>(GET_WHEEL_DELTA_WPARAM(w_param))),
                        l_param);
      if (owner_) ScrollItemIntoView(owner_->SelectedIndex());
      return 0;
    case WM_KILLFOCUS:
      if (reinterpret_cast<HWND>(w_param) != hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
  return DefaultHandling(message, w_param, l_param);
}

void CComboWnd::OnNcDestroy(HWND) {
  if (Combo* owner = owner_) {
    // Gone without WM_CLOSE (with its owner window): the items go back all the same.
    if (items_lent_) ReturnItems();
    owner_ = nullptr;
    owner->OnDropDownClosed(this);
  }
  delete this;
}

}  // namespace ui
