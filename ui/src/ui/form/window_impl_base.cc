/*
 * Runs a skinned window from its native messages. HandleMessage passes a message to its handler;
 * what stays unhandled goes to the controls and then to the previous window procedure. OnCreate
 * builds the control tree from the skin, and the non-client handlers stand in for the system
 * frame. Hit testing and the track sizes both allow for the shadow padding. OnNcDestroy deletes
 * the object, so instances must be created with new.
 */
#include "ui/form/window_impl_base.h"

#include <algorithm>

#include "ui/box/box.h"
#include "ui/control/button.h"
#include "ui/core/control.h"

namespace ui {
namespace {

constexpr LRESULT WVR_REDRAW = 0x300;
// Clears 0x00C00000, the bits of WS_CAPTION, so GetStyle reports a window without a system title
// bar.
constexpr LONG kCaptionBitsCleared = static_cast<LONG>(0xFF3FFFFF);

// Laid out like the Win32 NCCALCSIZE_PARAMS, because OnNcCalcSize casts l_param to it; the field
// order must stay.
struct NcCalcSizeParams {
  RECT rgrc[3];
  void* lppos;
};

// Buttons, check boxes and options (over a control or a box) take clicks in the caption.
bool IsButton(Control* control) {
  return dynamic_cast<ButtonTemplate<Control>*>(control) ||
         dynamic_cast<ButtonTemplate<Box>*>(control);
}

}  // namespace

LRESULT WindowImplBase::HandleMessage(UINT message, WPARAM w_param, LPARAM l_param) {
  // Starts true, so a handler that leaves the flag alone, such as OnNcPaint, ends the message
  // here. One that wants further processing must clear it, usually through Unhandled.
  bool handled = true;
  LRESULT result = 0;
  switch (message) {
    case WM_CREATE:
      result = OnCreate(message, w_param, l_param, &handled);
      break;
    case WM_DESTROY:
      result = OnDestroy(message, w_param, l_param, &handled);
      break;
    case WM_SIZE:
      result = OnSize(message, w_param, l_param, &handled);
      break;
    case WM_SETFOCUS:
      result = OnSetFocus(message, w_param, l_param, &handled);
      break;
    case WM_KILLFOCUS:
      result = OnKillFocus(message, w_param, l_param, &handled);
      break;
    case WM_CLOSE:
      result = OnClose(message, w_param, l_param, &handled);
      break;
    case WM_GETMINMAXINFO:
      result = OnGetMinMaxInfo(message, w_param, l_param, &handled);
      break;
    case WM_NCCALCSIZE:
      result = OnNcCalcSize(message, w_param, l_param, &handled);
      break;
    case WM_NCHITTEST:
      result = OnNcHitTest(message, w_param, l_param, &handled);
      break;
    case WM_NCPAINT:
      result = OnNcPaint(message, w_param, l_param, &handled);
      break;
    case WM_NCACTIVATE:
      result = OnNcActivate(message, w_param, l_param, &handled);
      break;
    case WM_KEYDOWN:
      result = OnKeyDown(message, w_param, l_param, &handled);
      break;
    case WM_CHAR:
      result = OnChar(message, w_param, l_param, &handled);
      break;
    case WM_SYSCOMMAND:
      result = OnSysCommand(message, w_param, l_param, &handled);
      break;
    case WM_MOUSEMOVE:
      result = OnMouseMove(message, w_param, l_param, &handled);
      break;
    case WM_LBUTTONDOWN:
      result = OnLButtonDown(message, w_param, l_param, &handled);
      break;
    case WM_LBUTTONUP:
      result = OnLButtonUp(message, w_param, l_param, &handled);
      break;
    case WM_MOUSEWHEEL:
      result = OnMouseWheel(message, w_param, l_param, &handled);
      break;
    case WM_MOUSEHOVER:
      result = OnMouseHover(message, w_param, l_param, &handled);
      break;
    default:
      handled = false;
      break;
  }
  if (handled) return result;
  result = HandleControlMessage(message, w_param, l_param, &handled);
  if (handled) return result;
  return CallWindowProcW(previous_proc_, hwnd_, message, w_param, l_param);
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, bool* handled) {
  *handled = true;
  paint_dc_ = GetDC(hwnd_);
  Windows().push_back(this);
  AddMessageFilter(this);
  SetResourcePath(GetSkinFolderName());
  MarkupBuilder builder;
  CreateControlCallback callback = [this](const std::u16string& name) {
    return CreateCustomControl(name);
  };
  // Kind 3 names a resource number, which no skin of this system uses: nothing is built.
  Control* root = GetSkinSourceKind() == 3 ? nullptr
                                           : builder.Create(GetResourcePath() + GetSkinFileName(),
                                                            callback, this, nullptr);
  if (!root) {
    MessageBoxW(nullptr, u"加载资源文件失败", u"Glintor", MB_ICONERROR);
    return -1;
  }
  AttachRootControl(shadow_.AttachShadow(root));
  // Runs before the measuring below, so changes an override makes to the controls' sizes still
  // count.
  InitWindow();
  Control* attached = root_;
  // One automatic axis is enough to resize the window. The root measured may be the shadow box,
  // and 99999 gives it practically unlimited room, so the content decides the size.
  if (attached &&
      (attached->GetFixedWidth() == kSizeAuto || attached->GetFixedHeight() == kSizeAuto)) {
    SIZE size = attached->EstimateSize(SIZE{99999, 99999});
    size.cx = std::max<LONG>(size.cx, attached->GetMinWidth());
    if (attached->GetMaxWidth() >= 0) size.cx = std::min<LONG>(size.cx, attached->GetMaxWidth());
    size.cy = std::max<LONG>(size.cy, attached->GetMinHeight());
    size.cy = std::min<LONG>(size.cy, attached->GetMaxHeight());
    MoveWindow(hwnd_, 0, 0, size.cx, size.cy, FALSE);
  }
  for (const char16_t* name : {u"closebtn", u"minbtn", u"maxbtn", u"restorebtn"}) {
    Control* control = FindControl(name);
    if (control && IsButton(control))
      control->AttachEvent(kEventClick, [this](EventArgs* args) { return OnButtonClick(args); });
  }
  return 0;
}

bool WindowImplBase::OnButtonClick(EventArgs* args) {
  std::u16string name = args->sender ? args->sender->GetName() : std::u16string();
  if (name == u"closebtn") {
    // Posted, not sent, so the click finishes before WM_CLOSE is handled.
    if (hwnd_ && IsWindow(hwnd_)) PostMessageW(hwnd_, WM_CLOSE, 1, 0);
  } else if (name == u"minbtn") {
    SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == u"maxbtn") {
    SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  } else if (name == u"restorebtn") {
    SendMessageW(hwnd_, WM_SYSCOMMAND, SC_RESTORE, 0);
  }
  return true;
}

void WindowImplBase::OnNcDestroy(HWND) {
  NotifyWindowClose();
  RemoveMessageFilter(this);
  if (root_) ForgetControl(root_);
  // Must stay last: the filter entry and the root are withdrawn while the object still exists.
  delete this;
}

LRESULT WindowImplBase::OnNcActivate(UINT, WPARAM w_param, LPARAM, bool* handled) {
  if (IsIconic(hwnd_)) return Unhandled(handled);
  // TRUE on deactivation lets the change go ahead. The default procedure is not called, so it
  // cannot draw a system caption.
  return w_param == FALSE ? TRUE : FALSE;
}

RECT WindowImplBase::NearestWorkArea(RECT* monitor_rect) const {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
  if (monitor_rect) *monitor_rect = monitor.rcMonitor;
  return monitor.rcWork;
}

LRESULT WindowImplBase::OnNcCalcSize(UINT, WPARAM w_param, LPARAM l_param, bool*) {
  // Returning 0 with the rectangle untouched makes the client area cover the whole window, leaving
  // no system frame.
  if (!IsZoomed(hwnd_) || l_param == 0) return 0;
  RECT work = NearestWorkArea();
  // With w_param set, l_param points at a block whose first rectangle becomes the client area;
  // otherwise it points at a single RECT.
  if (w_param)
    reinterpret_cast<NcCalcSizeParams*>(l_param)->rgrc[0] = work;
  else
    *reinterpret_cast<RECT*>(l_param) = work;
  return WVR_REDRAW;
}

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM l_param, bool*) {
  // These macros keep the sign: screen coordinates are negative on monitors left of or above the
  // primary one.
  POINT point{GET_X_LPARAM(l_param), GET_Y_LPARAM(l_param)};
  ScreenToClient(hwnd_, &point);
  RECT r{};
  GetClientRect(hwnd_, &r);
  RECT padding = shadow_.GetPadding();
  r.left += padding.left;
  r.top += padding.top;
  r.right -= padding.right;
  r.bottom -= padding.bottom;
  // A maximised window has no resize bands. Otherwise they lie just inside the shadow: with
  // padding 14 and a left band of 4, x = 13 is client, 14 to 17 is HTLEFT and 18 goes on to the
  // caption test. Top and bottom come first because they also settle the corners.
  if (!IsZoomed(hwnd_)) {
    const RECT& s = size_box_;
    if (point.y < r.top + s.top) {
      if (point.y < r.top) return HTCLIENT;
      if (point.x < r.left + s.left) return HTTOPLEFT;
      if (point.x > r.right - s.right) return HTTOPRIGHT;
      return HTTOP;
    }
    if (point.y > r.bottom - s.bottom) {
      if (point.y > r.bottom) return HTCLIENT;
      if (point.x < r.left + s.left) return HTBOTTOMLEFT;
      if (point.x > r.right - s.right) return HTBOTTOMRIGHT;
      return HTBOTTOM;
    }
    if (point.x < r.left + s.left) return point.x < r.left ? HTCLIENT : HTLEFT;
    if (point.x > r.right - s.right) return point.x > r.right ? HTCLIENT : HTRIGHT;
  }
  const RECT& c = caption_;
  // The left, top and right of caption_ are insets, but its bottom is measured from the top edge:
  // with r.top 14, c.top 0 and c.bottom 30, rows 14 to 43 belong to the caption.
  if (point.x >= r.left + c.left && point.x < r.right - c.right && point.y >= r.top + c.top &&
      point.y < r.top + c.bottom) {
    Control* control = FindControlAt(point);
    if (control && !IsButton(control)) return HTCAPTION;
  }
  return HTCLIENT;
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM l_param, bool* handled) {
  auto* info = reinterpret_cast<MINMAXINFO*>(l_param);
  RECT monitor{};
  RECT work = NearestWorkArea(&monitor);
  // The position is relative to the monitor, not the desktop: a work area starting at 1980 on a
  // monitor starting at 1920 gives 60.
  info->ptMaxPosition = POINT{work.left - monitor.left, work.top - monitor.top};
  info->ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
  RECT padding = shadow_.GetPadding();
  LONG pad_x = padding.left + padding.right;
  LONG pad_y = padding.top + padding.bottom;
  // A limit of zero, or one equal to the padding alone (28 for 14 a side), counts as unset and
  // leaves the system's value.
  if (max_size_.cx != 0 && max_size_.cx != pad_x) info->ptMaxTrackSize.x = max_size_.cx;
  if (max_size_.cy != 0 && max_size_.cy != pad_y) info->ptMaxTrackSize.y = max_size_.cy;
  if (min_size_.cx != 0 && min_size_.cx != pad_x) info->ptMinTrackSize.x = min_size_.cx;
  if (min_size_.cy != 0 && min_size_.cy != pad_y) info->ptMinTrackSize.y = min_size_.cy;
  return Unhandled(handled);
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, bool* handled) {
  if (!IsIconic(hwnd_) && (round_corner_.cx != 0 || round_corner_.cy != 0)) {
    RECT rect{};
    GetWindowRect(hwnd_, &rect);
    // The region leaves out its right and bottom edges, hence the extra 1.
    HRGN region = CreateRoundRectRgn(0, 0, rect.right - rect.left + 1, rect.bottom - rect.top + 1,
                                     round_corner_.cx, round_corner_.cy);
    // The system owns the region once this succeeds, so it must not be deleted here.
    SetWindowRgn(hwnd_, region, TRUE);
  }
  return Unhandled(handled);
}

LRESULT WindowImplBase::OnSysCommand(UINT message, WPARAM w_param, LPARAM l_param, bool*) {
  // The system uses the low four bits of w_param itself, so they are masked off before comparing.
  if ((w_param & 0xFFF0) == SC_CLOSE) {
    SendMessageW(hwnd_, WM_CLOSE, 0, 0);
    return 0;
  }
  // A local flag: the caller's stays true, so HandleMessage does not offer the message to the
  // controls a second time.
  bool handled = false;
  LRESULT result = HandleControlMessage(message, w_param, l_param, &handled);
  if (handled) return result;
  return CallWindowProcW(previous_proc_, hwnd_, message, w_param, l_param);
}

LONG WindowImplBase::GetStyle() const {
  return static_cast<LONG>(GetWindowLongPtrW(hwnd_, GWL_STYLE)) & kCaptionBitsCleared;
}

}  // namespace ui
