/*
 * Runs a native window that draws its own tree of controls. Both window procedures recover the
 * object from the handle and pass messages to HandleMessage, which tries HandleControlMessage
 * first and gives what is left unhandled to the previous procedure. Input becomes events for the
 * control under the cursor, holding the capture or holding the focus; these are shared raw
 * pointers, so ForgetControl has to clear them before a control goes. Layout is lazy:
 * update_pending_ marks it due, and Paint carries it out before drawing the tree into an
 * off-screen bitmap. Without a root from AttachRootControl, Paint draws nothing and hit tests find
 * nothing.
 */
#include "ui/core/window.h"

#include <cairo.h>

#include <algorithm>

#include "ui/box/box.h"
#include "ui/core/control.h"
#include "winshim/gdi_surface.h"

namespace ui {
namespace {

constexpr char16_t kSuperClassProperty[] = u"WndX";
constexpr DWORD WS_CAPTION_BITS = 0x00C00000;
constexpr DWORD kDefaultHoverMs = 400;
// The inset of the shadow's alpha fix-up beyond the layout padding: the rounded corners.
constexpr int kCornerInset = 4;

// The macros keep the sign of each 16-bit half, so points left of or above the origin stay
// negative; an l_param of -1 gives (-1, -1).
POINT PointOf(LPARAM l_param) { return POINT{GET_X_LPARAM(l_param), GET_Y_LPARAM(l_param)}; }

}  // namespace

// The vector is made on the first call and never deleted, so a window destroyed during process
// exit can still take itself out of the list.
std::vector<Window*>& Window::Windows() {
  static auto* windows = new std::vector<Window*>();
  return *windows;
}

Window::Window() {
  LOGFONTW logfont{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(LOGFONTW), &logfont);
  // A copy of the stock font is made so that the window owns a handle the destructor may delete.
  default_font_ = CreateFontIndirectW(&logfont);
  default_font_face_ = logfont.lfFaceName;
  // A negative lfHeight is a character height in pixels: -11 is kept as size 11.
  default_font_size_ = -logfont.lfHeight;
  default_font_bold_ = logfont.lfWeight >= FW_BOLD;
  default_font_underline_ = logfont.lfUnderline == 1;
  default_font_italic_ = logfont.lfItalic == 1;
  // Metrics can be read only for a font selected into a DC. The old object is put back before the
  // DC is deleted, which leaves the font free for later use.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, default_font_);
  GetTextMetricsW(dc, &default_font_metrics_);
  SelectObject(dc, old);
  DeleteDC(dc);
}

Window::~Window() {
  // The list is swapped out first, so a control destructor that calls AddDelayedCleanup cannot
  // change the vector being walked.
  std::vector<Control*> waiting;
  waiting.swap(delayed_cleanup_);
  for (Control* control : waiting) delete control;
  // root_ is null while the tree is being deleted, so a lookup made from a control's destructor
  // finds no root instead of a half-destroyed one.
  Control* root = root_;
  root_ = nullptr;
  delete root;
  if (default_font_) DeleteObject(default_font_);
  option_groups_.clear();
  if (tooltip_ && IsWindow(tooltip_)) DestroyWindow(tooltip_);
  // The DC goes before the bitmap, because a bitmap still selected into a DC cannot be deleted.
  if (offscreen_dc_) DeleteDC(offscreen_dc_);
  if (offscreen_bitmap_) DeleteObject(offscreen_bitmap_);
  if (paint_dc_ && hwnd_) ReleaseDC(hwnd_, paint_dc_);
  auto& windows = Windows();
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

// Registers the class on demand and makes the window; a non-empty base class name selects
// superclassing. Returns null when registration or creation fails, or when the object was deleted
// on the way.
HWND Window::Create(HWND parent, const std::u16string& caption, DWORD style, DWORD ex_style,
                    bool layered, const RECT& rect) {
  bool registered = GetBaseClassName().empty() ? RegisterWindowClass() : RegisterSuperClass();
  if (!registered) return nullptr;
  layered_ = layered;
  if (layered) ex_style |= WS_EX_LAYERED;
  std::u16string class_name = GetClassName();
  // A form that fails in WM_CREATE deletes itself while its window goes: nothing of it may be
  // touched afterwards.
  std::weak_ptr<obase::WeakFlag> alive = GetWeakFlag();
  // The rectangle is edges, not a size: {10, 20, 110, 70} gives a 100 by 50 window at (10, 20).
  // `this` travels as the creation parameter, since the window procedure needs it before this call
  // returns.
  HWND hwnd = CreateWindowExW(ex_style, class_name.c_str(), caption.c_str(), style, rect.left,
                              rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
                              nullptr, GetModuleHandleW(nullptr), this);
  if (alive.expired()) return nullptr;
  // WM_NCCREATE has already stored the handle; this assignment also resets it to null after a
  // failed creation.
  hwnd_ = hwnd;
  if (hwnd_) {
    // The style is read back from the window because the system can add caption bits that the
    // caller did not ask for.
    LONG_PTR current = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    if (current & WS_CAPTION_BITS) SetWindowLongPtrW(hwnd_, GWL_STYLE, current & ~WS_CAPTION_BITS);
  }
  return hwnd_;
}

bool Window::RegisterWindowClass() {
  std::u16string name = GetClassName();
  WNDCLASSW window_class{};
  window_class.style = GetClassStyle();
  window_class.lpfnWndProc = &Window::WindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = name.c_str();
  // A class left by an earlier window of the same name counts as success, so several windows can
  // share it.
  return RegisterClassW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool Window::RegisterSuperClass() {
  std::u16string base = GetBaseClassName();
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  // System classes are looked up with a null instance; a class registered by this module needs the
  // second lookup.
  if (!GetClassInfoExW(nullptr, base.c_str(), &window_class) &&
      !GetClassInfoExW(GetModuleHandleW(nullptr), base.c_str(), &window_class))
    return false;
  // Taken before the procedure is replaced, as HandleMessage forwards unhandled messages to it. It
  // is stored in each object, so the lookup is needed even when the class is already registered.
  previous_proc_ = window_class.lpfnWndProc;
  std::u16string name = GetClassName();
  window_class.lpfnWndProc = &Window::SuperClassProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = name.c_str();
  return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

LRESULT Window::WindowProc(HWND hwnd, UINT message, WPARAM w_param, LPARAM l_param) {
  Window* window = nullptr;
  // WM_NCCREATE brings the object pointer. Messages that arrive before it find no object and fall
  // through to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(l_param);
    window = static_cast<Window*>(create->lpCreateParams);
    // Set before dispatching, because HandleMessage already passes hwnd_ on to the previous
    // procedure.
    window->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    return window->HandleMessage(message, w_param, l_param);
  }
  window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_NCDESTROY && window) {
    // The last message bypasses HandleMessage, so filters do not see it. The link to the object is
    // cut before OnNcDestroy, and nothing touches the object after that call, as an override may
    // delete it.
    LRESULT result = CallWindowProcW(window->previous_proc_, hwnd, message, w_param, l_param);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    window->OnNcDestroy(hwnd);
    return result;
  }
  if (window) return window->HandleMessage(message, w_param, l_param);
  return DefWindowProcW(hwnd, message, w_param, l_param);
}

LRESULT Window::SuperClassProc(HWND hwnd, UINT message, WPARAM w_param, LPARAM l_param) {
  Window* window = nullptr;
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(l_param);
    window = static_cast<Window*>(create->lpCreateParams);
    window->hwnd_ = hwnd;
    // The object is kept in a window property and not in GWLP_USERDATA, which the base class's own
    // procedure may be using.
    SetPropW(hwnd, kSuperClassProperty, window);
    return window->HandleMessage(message, w_param, l_param);
  }
  window = static_cast<Window*>(GetPropW(hwnd, kSuperClassProperty));
  if (message == WM_NCDESTROY && window) {
    LRESULT result = CallWindowProcW(window->previous_proc_, hwnd, message, w_param, l_param);
    RemovePropW(hwnd, kSuperClassProperty);
    window->hwnd_ = nullptr;
    window->OnNcDestroy(hwnd);
    return result;
  }
  if (window) return window->HandleMessage(message, w_param, l_param);
  return DefWindowProcW(hwnd, message, w_param, l_param);
}

void Window::OnNcDestroy(HWND) { NotifyWindowClose(); }

// Many cases in HandleControlMessage act and still leave `handled` false. WM_KEYDOWN, for example,
// reaches the focused control and then the previous procedure as well.
LRESULT Window::HandleMessage(UINT message, WPARAM w_param, LPARAM l_param) {
  bool handled = false;
  LRESULT result = HandleControlMessage(message, w_param, l_param, &handled);
  if (handled) return result;
  return CallWindowProcW(previous_proc_, hwnd_, message, w_param, l_param);
}

void Window::CenterWindow() {
  RECT window_rect{};
  GetWindowRect(hwnd_, &window_rect);
  int width = window_rect.right - window_rect.left;
  int height = window_rect.bottom - window_rect.top;
  HWND owner = GetWindow(hwnd_, GW_OWNER);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  // The owner decides the monitor, so a dialog opens on the screen of its owner even if it was
  // created on another one.
  GetMonitorInfoW(MonitorFromWindow(owner ? owner : hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
  RECT work = monitor.rcWork;
  RECT center = work;
  // A minimized owner has no useful rectangle, so the work area of the monitor is used for
  // centring instead.
  if (owner && !IsIconic(owner)) GetWindowRect(owner, &center);
  // With a work area from 0 to 1920 and a width of 400, x is 960 - 200 = 760. An owner centred at
  // 100 would give -100, which the clamp below moves to 0.
  int x = (center.left + center.right) / 2 - width / 2;
  int y = (center.top + center.bottom) / 2 - height / 2;
  if (x < work.left)
    x = work.left;
  else if (x + width > work.right)
    x = work.right - width;
  if (y < work.top)
    y = work.top;
  else if (y + height > work.bottom)
    y = work.bottom - height;
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Guarantees a trailing separator, so a file name can be appended directly. An empty path stays
// empty and does not become a lone backslash.
void Window::SetResourcePath(const std::u16string& path) {
  resource_path_ = path;
  if (!path.empty() && path.back() != u'\\' && path.back() != u'/') resource_path_ += u'\\';
}

// Limits are stored with the shadow padding included: 200 with 10 on both sides becomes 220. Zero
// stays zero, so an unset limit does not turn into bare padding. The padding is the one in force
// at the call, so a shadow change afterwards does not adjust the stored value.
void Window::SetMinSize(int cx, int cy) {
  RECT padding = shadow_.GetPadding();
  min_size_ =
      SIZE{cx ? cx + padding.left + padding.right : 0, cy ? cy + padding.top + padding.bottom : 0};
}

void Window::SetMaxSize(int cx, int cy) {
  RECT padding = shadow_.GetPadding();
  max_size_ =
      SIZE{cx ? cx + padding.left + padding.right : 0, cy ? cy + padding.top + padding.bottom : 0};
}

// With the shadow excluded, the current padding is taken off again: 220 less 10 and 10 gives 200,
// and zero is returned as zero.
SIZE Window::GetMinSize(bool with_shadow) const {
  if (with_shadow) return min_size_;
  RECT padding = shadow_.GetPadding();
  return SIZE{min_size_.cx ? min_size_.cx - padding.left - padding.right : 0,
              min_size_.cy ? min_size_.cy - padding.top - padding.bottom : 0};
}

SIZE Window::GetMaxSize(bool with_shadow) const {
  if (with_shadow) return max_size_;
  RECT padding = shadow_.GetPadding();
  return SIZE{max_size_.cx ? max_size_.cx - padding.left - padding.right : 0,
              max_size_.cy ? max_size_.cy - padding.top - padding.bottom : 0};
}

// Unlike the limits, a zero here also gets the padding added. The window is resized only while no
// root is attached; afterwards the value is just stored.
void Window::SetInitialSize(int cx, int cy) {
  RECT padding = shadow_.GetPadding();
  initial_size_ = SIZE{cx + padding.left + padding.right, cy + padding.top + padding.bottom};
  if (!root_ && hwnd_)
    SetWindowPos(hwnd_, nullptr, 0, 0, initial_size_.cx, initial_size_.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

SIZE Window::GetInitialSize() const {
  RECT padding = shadow_.GetPadding();
  return SIZE{initial_size_.cx ? initial_size_.cx - padding.left - padding.right : 0,
              initial_size_.cy ? initial_size_.cy - padding.top - padding.bottom : 0};
}

bool Window::AttachRootControl(Control* root) {
  // The focus is dropped while the old tree is still in place, so its focused control still gets
  // its kill-focus events.
  SetFocus(nullptr);
  key_target_ = nullptr;
  hover_ = nullptr;
  capture_ = nullptr;
  if (root_) {
    root_->SetWindow(this, nullptr, false);
    // Deletion is deferred because this call may come from a handler of a control inside the old
    // tree, which must be able to return.
    AddDelayedCleanup(root_);
  }
  root_ = root;
  // Makes the next Paint run even with an empty update rectangle and send kEventWindowInit to the
  // new root.
  first_layout_ = true;
  update_pending_ = true;
  if (!root) return false;
  root->SetWindow(this, root->GetParent(), true);
  // The callback returns null for each control, so the search never stops early and walks the tree
  // just to register names.
  root->FindControl(
      [this](Control* control, void*) -> Control* {
        RegisterName(control);
        return nullptr;
      },
      nullptr, 0);
  // A layered window is painted only when asked: the first layout needs a paint.
  RECT client{0, 0, 0, 0};
  if (hwnd_ && GetClientRect(hwnd_, &client)) InvalidateArea(client);
  return true;
}

void Window::RegisterName(Control* control) {
  if (!control->GetName().empty()) names_[control->GetName()] = control;
}

Control* Window::FindControl(const std::u16string& name) const {
  auto it = names_.find(name);
  return it == names_.end() ? nullptr : it->second;
}

// The callback accepts the first control offered, so the choice rests on the point and the flags
// alone. Null means no root or no match.
Control* Window::FindControlAt(POINT point) const {
  if (!root_) return nullptr;
  return root_->FindControl([](Control* control, void*) -> Control* { return control; }, &point,
                            kFindVisible | kFindHitTest | kFindTopFirst);
}

// Clears the pointers through which later messages would reach the control. Option groups are left
// separately, through RemoveOptionGroup.
void Window::ForgetControl(Control* control) {
  for (Control** field : {&focus_, &key_target_, &hover_, &capture_, &mouse_over_})
    if (*field == control) *field = nullptr;
  if (!control->GetName().empty()) {
    auto it = names_.find(control->GetName());
    // The entry is erased only if it still names this control; a later control of the same name
    // may have taken it over.
    if (it != names_.end() && it->second == control) names_.erase(it);
  }
}

bool Window::AddOptionGroup(const std::u16string& group, Control* control) {
  // Indexing creates the group on first use. A control already in it is not added twice, and the
  // call returns false.
  std::vector<Control*>& members = option_groups_[group];
  if (std::find(members.begin(), members.end(), control) != members.end()) return false;
  members.push_back(control);
  return true;
}

void Window::RemoveOptionGroup(const std::u16string& group, Control* control) {
  auto it = option_groups_.find(group);
  if (it == option_groups_.end()) return;
  auto& members = it->second;
  members.erase(std::remove(members.begin(), members.end(), control), members.end());
  // An emptied group is removed, so GetOptionGroup answers null for it and not an empty vector.
  if (members.empty()) option_groups_.erase(it);
}

// The pointer leads into the map's own vector. It dangles once the last member leaves the group,
// and adding members can invalidate iterators into it.
std::vector<Control*>* Window::GetOptionGroup(const std::u16string& group) {
  auto it = option_groups_.find(group);
  return it == option_groups_.end() ? nullptr : &it->second;
}

std::u16string Window::GetClassAttributes(const std::u16string& name) const {
  auto it = class_attributes_.find(name);
  return it == class_attributes_.end() ? std::u16string() : it->second;
}

bool Window::OwnsControl(const Control* control) const {
  return control && control->GetWindow() == this;
}

// Moves the focus between controls, taking the native focus first when another window has it.
// Setting the same control again sends no events.
void Window::SetFocus(Control* control) {
  if (hwnd_ && ::GetFocus() != hwnd_ && control != focus_) ::SetFocus(hwnd_);
  if (control == focus_) return;
  if (focus_) {
    Control* old = focus_;
    // The internal event goes out while focus_ still names the old control; the public one follows
    // once it is null, so its handlers see no focused control.
    SendNotify(old, kEventInternalKillFocus);
    focus_ = nullptr;
    SendNotify(old, kEventKillFocus);
  }
  // The old control has lost the focus by now, so a null, foreign, hidden or disabled target
  // leaves the window with no focused control.
  if (!control || !OwnsControl(control) || !control->IsVisible() || !control->IsEnabled()) return;
  focus_ = control;
  SendNotify(control, kEventInternalSetFocus);
  SendNotify(control, kEventSetFocus);
}

// A null control is accepted, which lets callers pass capture_ unchecked. The result is true in
// either case and does not tell whether a handler ran.
bool Window::SendNotify(Control* control, int32_t type, WPARAM w_param, LPARAM l_param) {
  if (!control) return true;
  EventArgs args;
  args.type = type;
  args.sender = control;
  args.time_stamp = GetTickCount();
  // The position comes from the window and not from l_param, so message handlers update
  // last_mouse_pos_ before they notify.
  args.mouse_pos = last_mouse_pos_;
  args.w_param = w_param;
  args.l_param = l_param;
  control->DispatchEvent(&args);
  return true;
}

// Handlers for the close event run before those registered for kEventAll, and both get the same
// args record. No sender is set, as the event belongs to the window.
bool Window::NotifyWindowClose() {
  EventArgs args;
  args.type = kEventWindowClose;
  args.time_stamp = GetTickCount();
  args.mouse_pos = last_mouse_pos_;
  auto close = window_events_.find(kEventWindowClose);
  if (close != window_events_.end()) RunHandlers(close->second, &args);
  auto all = window_events_.find(kEventAll);
  if (all != window_events_.end()) RunHandlers(all->second, &args);
  return true;
}

void Window::RemoveMessageFilter(IUIMessageFilter* filter) {
  filters_.erase(std::remove(filters_.begin(), filters_.end(), filter), filters_.end());
}

void Window::AddDelayedCleanup(Control* control) {
  delayed_cleanup_.push_back(control);
  // Without a native window nothing can be posted; the control then waits for a later clean-up
  // message or for the destructor.
  if (hwnd_) PostMessageW(hwnd_, kDelayedCleanupMessage, 0, 0);
}

void Window::InvalidateArea(const RECT& rect) {
  if (!hwnd_) return;
  InvalidateRect(hwnd_, &rect, FALSE);
  if (layered_) PostMessageW(hwnd_, WM_PAINT, 0, 0);
}

// Ends a mouse press: the target is saved and capture_ cleared before the event, so its handler
// already sees the window without a capture and may start a new one.
void Window::ReleaseControlCapture(int32_t event_type, WPARAM w_param, LPARAM l_param) {
  ReleaseCapture();
  button_captured_ = false;
  Control* captured = capture_;
  capture_ = nullptr;
  SendNotify(captured, event_type, w_param, l_param);
}

LRESULT Window::HandleControlMessage(UINT message, WPARAM w_param, LPARAM l_param, bool* handled) {
  *handled = false;
  // The loop walks a copy, so a filter may add or remove filters from its handler. One removed
  // that way is still called for the current message.
  std::vector<IUIMessageFilter*> filters = filters_;
  for (IUIMessageFilter* filter : filters) {
    bool filtered = false;
    LRESULT result = filter->MessageHandler(message, w_param, l_param, &filtered);
    // A filter cannot swallow mouse moves, since hover and tracking state depend on seeing them;
    // the following filters run too.
    if (filtered && message != WM_MOUSEMOVE) {
      *handled = true;
      return result;
    }
  }
  switch (message) {
    case WM_SIZE:
      if (focus_) SendNotify(focus_, kEventWindowSize);
      if (root_) root_->Rearrange();
      // Other size changes, such as minimizing, leave the shadow's maximized state as it was.
      if (w_param == SIZE_MAXIMIZED) shadow_.OnMaximizedChanged(true);
      if (w_param == SIZE_RESTORED) shadow_.OnMaximizedChanged(false);
      *handled = true;
      return 0;
    case WM_PAINT:
      Paint();
      *handled = true;
      return 0;
    case WM_ERASEBKGND:
      *handled = true;
      // Returning 1 claims the background is erased. Paint covers the area from its buffer, and a
      // separate erase would flicker.
      return 1;
    // Only winds down hover, press and focus. The message stays unhandled, so the previous
    // procedure still gets to act on the close.
    case WM_CLOSE: {
      if (hover_) SendNotify(hover_, kEventMouseLeave);
      if (capture_) SendNotify(capture_, kEventMouseButtonUp);
      SetFocus(nullptr);
      HWND owner = GetWindow(hwnd_, GW_OWNER);
      if (owner) ::SetFocus(owner);
      return 0;
    }
    case WM_KILLFOCUS:
      last_mouse_pos_ = PointOf(l_param);
      // A scroll bar keeps its drag when the window loses the focus.
      if (capture_ && !capture_->KeepsCaptureOnFocusLoss())
        ReleaseControlCapture(kEventMouseButtonUp, w_param, l_param);
      return 0;
    case WM_SETCURSOR: {
      // Outside the client area the default handling picks the cursor, such as the sizing arrows
      // on a border.
      if (LOWORD(l_param) != HTCLIENT) return 0;
      // During a press the message is swallowed, so the cursor does not change while a drag passes
      // over other controls.
      if (button_captured_) {
        *handled = true;
        return 0;
      }
      POINT point{0, 0};
      // l_param holds a hit-test code here and no position, so the cursor has to be asked.
      GetCursorPos(&point);
      ScreenToClient(hwnd_, &point);
      last_mouse_pos_ = point;
      Control* control = FindControlAt(point);
      if (!control || !OwnsControl(control)) return 0;
      SendNotify(control, kEventSetCursor, w_param, l_param);
      *handled = true;
      return 0;
    }
    case WM_CONTEXTMENU: {
      POINT point = PointOf(l_param);
      ScreenToClient(hwnd_, &point);
      last_mouse_pos_ = point;
      if (capture_) {
        ReleaseCapture();
        button_captured_ = false;
        Control* captured = capture_;
        // Here capture_ is cleared only after the event, so the handler can still read it; the
        // control also travels in l_param.
        SendNotify(captured, kEventInternalMenu, w_param, reinterpret_cast<LPARAM>(captured));
        capture_ = nullptr;
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (focus_) {
        // The control that got the press is remembered, so that the release goes to it even if the
        // focus moves in between.
        key_target_ = focus_;
        focus_->SendEvent(kEventKeyDown, w_param, l_param, static_cast<char16_t>(w_param));
      }
      return 0;
    case WM_KEYUP:
      if (key_target_) {
        Control* target = key_target_;
        // Cleared before the event, so one press delivers at most one release; a release without a
        // remembered press is not passed to a control.
        key_target_ = nullptr;
        target->SendEvent(kEventKeyUp, w_param, l_param, static_cast<char16_t>(w_param));
      }
      return 0;
    case WM_CHAR:
      if (focus_) focus_->SendEvent(kEventChar, w_param, l_param, static_cast<char16_t>(w_param));
      return 0;
    case WM_COMMAND:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      // Menu and accelerator commands carry no control handle and go to the default handling. The
      // others are sent back to the child that raised them, moved up by 0x2000: WM_COMMAND,
      // 0x0111, arrives as 0x2111.
      if (l_param == 0) return 0;
      *handled = true;
      return SendMessageW(reinterpret_cast<HWND>(l_param), message + 0x2000, w_param, l_param);
    case WM_NOTIFY: {
      if (l_param == 0) {
        *handled = true;
        return 0;
      }
      // Every WM_NOTIFY record starts with its header.
      const auto* header = reinterpret_cast<const NMHDR*>(l_param);
      return SendMessageW(header->hwndFrom, message + 0x2000, w_param, l_param);
    }
    case WM_MOUSEMOVE:
      last_mouse_pos_ = PointOf(l_param);
      OnMouseMove(l_param);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      last_mouse_pos_ = PointOf(l_param);
      OnButtonDown(message, l_param);
      return 0;
    case WM_LBUTTONUP:
      last_mouse_pos_ = PointOf(l_param);
      // A release counts only if a control took the press; one begun outside the window reaches no
      // control.
      if (capture_) ReleaseControlCapture(kEventMouseButtonUp, w_param, l_param);
      return 0;
    case WM_MOUSEWHEEL: {
      POINT point = PointOf(l_param);
      // Wheel messages carry screen coordinates, unlike the moves and clicks above, so they need
      // converting before the hit test.
      ScreenToClient(hwnd_, &point);
      last_mouse_pos_ = point;
      Control* control = FindControlAt(point);
      if (!control || !OwnsControl(control)) return 0;
      // Only the delta is passed on, without the key flags in the low word. It is widened as a
      // signed value, so -120 stays -120 for a receiver that reads it as signed.
      SendNotify(control, kEventMouseScrollWheel,
                 static_cast<WPARAM>(static_cast<intptr_t>(GET_WHEEL_DELTA_WPARAM(w_param))),
                 l_param);
      return 0;
    }
    case WM_MOUSEHOVER: {
      // A hover request fires once, so the flag is dropped to let the next move ask again.
      mouse_tracking_ = false;
      Control* control = FindControlAt(PointOf(l_param));
      if (!control) return 0;
      if (hover_) SendNotify(hover_, kEventMouseHover, w_param, l_param);
      ShowTooltip(control);
      *handled = true;
      return 0;
    }
    case WM_MOUSELEAVE:
      if (tooltip_) SendMessageW(tooltip_, TTM_TRACKACTIVATE, FALSE, 0);
      // Sent while mouse_tracking_ is still true, so OnMouseMove runs its leave logic without
      // asking for tracking again on a window the mouse has left.
      if (mouse_tracking_) SendMessageW(hwnd_, WM_MOUSEMOVE, 0, static_cast<LPARAM>(-1));
      mouse_tracking_ = false;
      return 0;
    case kDelayedCleanupMessage: {
      std::vector<Control*> waiting;
      // Controls queued by the destructors below go into a fresh list, which their own posted
      // message will empty.
      waiting.swap(delayed_cleanup_);
      for (Control* control : waiting) delete control;
      return 0;
    }
    default:
      return 0;
  }
}

void Window::OnMouseMove(LPARAM l_param) {
  // One request covers both hover and leave; asking again on every move would restart the hover
  // timer, so it is made only when none is active.
  if (!mouse_tracking_) {
    DWORD hover_time = kDefaultHoverMs;
    if (tooltip_)
      hover_time = static_cast<DWORD>(SendMessageW(tooltip_, TTM_GETDELAYTIME, TTDT_INITIAL, 0));
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, hwnd_, hover_time};
    TrackMouseEvent(&track);
    mouse_tracking_ = true;
  }
  // (-1, -1) stands for "outside": the leave of the window.
  POINT point = PointOf(l_param);
  Control* under = l_param == -1 ? nullptr : FindControlAt(point);
  mouse_over_ = under;
  if (under && !OwnsControl(under)) return;
  // Going from control A to B sends leave to A, enter to B, then the move. hover_ is null during
  // the leave event, so no handler sees A as still hovered.
  if (hover_ && hover_ != under) {
    Control* old = hover_;
    hover_ = nullptr;
    SendNotify(old, kEventMouseLeave);
    if (tooltip_) SendMessageW(tooltip_, TTM_TRACKACTIVATE, FALSE, 0);
  }
  // mouse_over_ is read again instead of `under`, because a leave handler may have removed that
  // control and ForgetControl then nulls the field.
  if (mouse_over_ && mouse_over_ != hover_) {
    hover_ = mouse_over_;
    SendNotify(hover_, kEventMouseEnter);
  }
  // A captured control gets the moves even when the mouse is over another one, which keeps a drag
  // alive beyond its bounds.
  if (capture_)
    SendNotify(capture_, kEventMouseMove, 0, l_param);
  else if (mouse_over_)
    SendNotify(mouse_over_, kEventMouseMove, 0, l_param);
}

void Window::OnButtonDown(UINT message, LPARAM l_param) {
  ::SetFocus(hwnd_);
  Control* control = FindControlAt(PointOf(l_param));
  if (!control || !OwnsControl(control)) return;
  // Set before the focus changes, so that ForgetControl can null it if a focus handler removes the
  // control; the check at the end depends on this.
  capture_ = control;
  if (message != WM_LBUTTONDBLCLK) control->SetFocus();
  // The native capture brings the button release here even when the mouse has left the window.
  SetCapture(hwnd_);
  button_captured_ = true;
  int32_t type = message == WM_LBUTTONDOWN   ? kEventMouseButtonDown
                 : message == WM_RBUTTONDOWN ? kEventMouseRightButtonDown
                                             : kEventInternalDoubleClick;
  // The focus change may have removed the control.
  if (capture_ == control) SendNotify(control, type, 0, l_param);
}

void Window::ShowTooltip(Control* control) {
  // The text is kept in a member because tool_ points into its buffer, and tool_ is sent again by
  // later calls.
  tool_text_ = control->GetToolTip();
  tool_ = TOOLINFOW{};
  tool_.cbSize = 48;
  tool_.uFlags = TTF_IDISHWND;
  tool_.hwnd = hwnd_;
  tool_.uId = reinterpret_cast<UINT_PTR>(hwnd_);
  tool_.hinst = GetModuleHandleW(nullptr);
  tool_.lpszText = tool_text_.data();
  tool_.rect = control->GetPos(true);
  // The tooltip window is made on first use and gets one tool, identified by the window handle.
  // Each control reuses it: only its text, rectangle and width change.
  if (!tooltip_) {
    tooltip_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               0, 0, 0, 0, hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!tooltip_) return;
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool_));
  }
  SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, control->GetToolTipWidth());
  SendMessageW(tooltip_, TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool_));
  SendMessageW(tooltip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool_));
}

void Window::Paint() {
  PAINTSTRUCT paint{};
  if (IsIconic(hwnd_) || !root_) {
    // The pair marks the window as painted even though nothing is drawn; otherwise WM_PAINT would
    // keep coming.
    BeginPaint(hwnd_, &paint);
    EndPaint(hwnd_, &paint);
    return;
  }
  if (update_pending_ && root_->IsArranged() &&
      (root_->GetFixedWidth() == kSizeAuto || root_->GetFixedHeight() == kSizeAuto)) {
    // An auto-sized root sets the window size. The maximum is applied last and wins: an estimate
    // of 500 with limits 200 and 300 gives 300. A negative maximum means no limit.
    SIZE size = root_->EstimateSize(SIZE{99999, 99999});
    size.cx = std::max<LONG>(size.cx, root_->GetMinWidth());
    if (root_->GetMaxWidth() >= 0) size.cx = std::min<LONG>(size.cx, root_->GetMaxWidth());
    size.cy = std::max<LONG>(size.cy, root_->GetMinHeight());
    if (root_->GetMaxHeight() >= 0) size.cy = std::min<LONG>(size.cy, root_->GetMaxHeight());
    RECT at{};
    GetWindowRect(hwnd_, &at);
    // Done before the client rectangle is read, so layout and buffer below use the new size. The
    // top left corner stays put.
    MoveWindow(hwnd_, at.left, at.top, size.cx, size.cy, TRUE);
  }
  RECT update{};
  // Asked before BeginPaint, which empties the update region. A posted WM_PAINT with nothing left
  // to draw ends here, except before the first layout.
  if (!GetUpdateRect(hwnd_, &update, FALSE) && !first_layout_) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  RECT window_rect{};
  GetWindowRect(hwnd_, &window_rect);
  int screen_width = GetSystemMetrics(SM_CXSCREEN);
  int screen_height = GetSystemMetrics(SM_CYSCREEN);
  // The update rectangle can stop at the screen edge. For a window at left = -50, an update
  // starting at 50 is widened to 0, so the hidden strip is drawn too.
  if (window_rect.left < 0 && update.left == -window_rect.left) update.left = client.left;
  if (window_rect.top < 0 && update.top == -window_rect.top) update.top = client.top;
  if (window_rect.right > screen_width && update.right == screen_width - window_rect.left)
    update.right = client.right;
  if (window_rect.bottom > screen_height && update.bottom == screen_height - window_rect.top)
    update.bottom = client.bottom;
  HDC dc = BeginPaint(hwnd_, &paint);
  if (!paint_dc_) paint_dc_ = GetDC(hwnd_);
  if (update_pending_) {
    // Cleared before the layout runs, so a request made during it stays set for the next paint.
    update_pending_ = false;
    if (!IsRectEmpty(&client)) {
      if (root_->IsArranged()) {
        root_->SetPos(client);
        // A full layout discards the buffer; it is made again below at the current client size.
        if (offscreen_dc_) DeleteDC(offscreen_dc_);
        if (offscreen_bitmap_) DeleteObject(offscreen_bitmap_);
        offscreen_dc_ = nullptr;
        offscreen_bitmap_ = nullptr;
      } else {
        auto needs_arrange = [](Control* control, void*) -> Control* {
          return control->IsArranged() ? control : nullptr;
        };
        // The search starts over after each SetPos, since placing one control can affect others.
        // The loop ends only because positioning clears the flag being searched for.
        while (Control* control =
                   root_->FindControl(needs_arrange, nullptr, kFindVisible | kFindMeFirst))
          control->SetPos(control->GetPos(true));
      }
      // Sent once for each attached root and only after its layout, so the handlers find controls
      // with real positions.
      if (first_layout_) {
        first_layout_ = false;
        SendNotify(root_, kEventWindowInit);
      }
    }
  }
  if (!offscreen_bitmap_) {
    // The buffer has 32 bits per pixel to hold an alpha channel: 800 by 600 takes 1,920,000 bytes.
    offscreen_dc_ = CreateCompatibleDC(paint_dc_);
    BITMAPINFO info{};
    info.bmiHeader = {
        sizeof(BITMAPINFOHEADER),
        client.right - client.left,
        client.bottom - client.top,
        1,
        32,
        BI_RGB,
        static_cast<DWORD>((client.right - client.left) * (client.bottom - client.top) * 4),
        0,
        0,
        0,
        0};
    offscreen_bitmap_ =
        CreateDIBSection(paint_dc_, &info, DIB_RGB_COLORS, &offscreen_bits_, nullptr, 0);
    offscreen_size_ = SIZE{client.right - client.left, client.bottom - client.top};
    // A new bitmap holds no earlier drawing, so the whole client area has to be painted.
    update = client;
  }
  RECT clear{};
  RECT bitmap_area{0, 0, offscreen_size_.cx, offscreen_size_.cy};
  // The update area is cut to the bitmap, as writing past its edges would corrupt memory. Zeroing
  // makes the pixels fully transparent, so nothing from the last paint shows through.
  if (offscreen_bits_ && IntersectRect(&clear, &update, &bitmap_area)) {
    // Cairo must finish pending drawing before the pixels are written directly, and be told
    // afterwards that they changed.
    cairo_surface_flush(winshim::BitmapSurface(offscreen_bitmap_));
    for (int y = clear.top; y < clear.bottom; ++y)
      for (int x = clear.left; x < clear.right; ++x)
        *winshim::PixelAt(offscreen_bits_, offscreen_size_.cx, x, y) = 0;
    cairo_surface_mark_dirty(winshim::BitmapSurface(offscreen_bitmap_));
  }
  HGDIOBJ old_bitmap = SelectObject(offscreen_dc_, offscreen_bitmap_);
  HRGN saved = CreateRectRgn(0, 0, 0, 0);
  // GetClipRgn returns 1 only if a clip region was set. Otherwise null is selected at the end,
  // which removes the clip.
  bool had_clip = GetClipRgn(offscreen_dc_, saved) == 1;
  POINT origin{0, 0};
  GetWindowOrgEx(offscreen_dc_, &origin);
  // Clip regions use device coordinates, hence the subtraction of the window origin: an update
  // from 30 with an origin of 10 clips from 20.
  HRGN clip = CreateRectRgn(update.left - origin.x, update.top - origin.y, update.right - origin.x,
                            update.bottom - origin.y);
  ExtSelectClipRgn(offscreen_dc_, clip, RGN_AND);
  root_->Paint(offscreen_dc_, update);
  // Has to follow the drawing, which may leave alpha at 0, and come before the output that uses
  // it.
  if (offscreen_bits_) FixAlpha(update);
  if (layered_) {
    RECT at{};
    GetWindowRect(hwnd_, &at);
    POINT position{at.left, at.top};
    SIZE size{client.right - client.left, client.bottom - client.top};
    POINT source{0, 0};
    // Each pixel's alpha is combined with the root's overall alpha, so fading the root fades the
    // whole window. The call replaces the full window image, not just the updated part.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(root_->GetAlpha()), AC_SRC_ALPHA};
    UpdateLayeredWindow(hwnd_, nullptr, &position, &size, offscreen_dc_, &source, 0, &blend,
                        ULW_ALPHA);
  } else {
    BitBlt(dc, update.left, update.top, update.right - update.left, update.bottom - update.top,
           offscreen_dc_, update.left, update.top, SRCCOPY);
  }
  EndPaint(hwnd_, &paint);
  // The bitmap is taken out of the DC again so that a later layout can delete it.
  SelectObject(offscreen_dc_, old_bitmap);
  SelectClipRgn(offscreen_dc_, had_clip ? saved : nullptr);
  DeleteObject(clip);
  DeleteObject(saved);
}

void Window::FixAlpha(const RECT& update) {
  cairo_surface_flush(winshim::BitmapSurface(offscreen_bitmap_));
  RECT root_rect = root_->GetPos(true);
  RECT padding{0, 0, 0, 0};
  // Only a Box has a layout with padding; for another kind of root the whole rectangle counts as
  // inner area.
  if (auto* box = dynamic_cast<Box*>(root_)) padding = box->GetLayout()->GetPadding();
  RECT inner{root_rect.left + padding.left, root_rect.top + padding.top,
             root_rect.right - padding.right, root_rect.bottom - padding.bottom};
  RECT bitmap_area{0, 0, offscreen_size_.cx, offscreen_size_.cy};
  auto set_opaque = [this](int x, int y) {
    auto* pixel =
        reinterpret_cast<uint8_t*>(winshim::PixelAt(offscreen_bits_, offscreen_size_.cx, x, y));
    // The fourth byte of the pixel is its alpha; the colour bytes stay as drawn.
    pixel[3] = 255;
  };
  RECT area{};
  if (shadow_.IsAttached()) {
    if (!IntersectRect(&area, &update, &inner) || !IntersectRect(&area, &area, &bitmap_area))
      return;
    RECT inset{root_rect.left + padding.left + kCornerInset,
               root_rect.top + padding.top + kCornerInset,
               root_rect.right - padding.right - kCornerInset,
               root_rect.bottom - padding.bottom - kCornerInset};
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x)
        if ((x >= inset.left && x < inset.right) || (y >= inset.top && y < inset.bottom))
          set_opaque(x, y);
  } else {
    const RECT& c = custom_shadow_;
    // Without an attached shadow the fix-up is optional: it needs at least one positive custom
    // inset, otherwise the alpha is left as drawn.
    if (c.left <= 0 && c.top <= 0 && c.right <= 0 && c.bottom <= 0) return;
    RECT shrunk{inner.left + c.left, inner.top + c.top, inner.right - c.right,
                inner.bottom - c.bottom};
    if (!IntersectRect(&area, &update, &shrunk) || !IntersectRect(&area, &area, &bitmap_area))
      return;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) set_opaque(x, y);
  }
  cairo_surface_mark_dirty(winshim::BitmapSurface(offscreen_bitmap_));
}

}  // namespace ui
