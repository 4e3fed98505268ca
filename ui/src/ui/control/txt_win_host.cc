/*
 * Answers the text services' questions about their "window" from the owning control, and passes
 * their requests for caret, timers, capture and repainting on to it. Init must run first: it
 * stores the owner, fills the default formats and style, and only then creates the services, which
 * are handed this host. Later changes go the other way: SetFont and SetClientRect store the new
 * state and then notify the services, which read it back through the TxGet methods. Scroll reports
 * go to the owner's bars and can make the owner lay itself out again. The object is reference
 * counted and deletes itself on the last Release.
 */
#include "ui/control/txt_win_host.h"

#include <cstring>

#include "ui/control/rich_edit.h"
#include "ui/core/window.h"
#include "ui/resources/global_registry.h"
#include "winshim/wingdi.h"

namespace ui {
namespace {

// Tells the services which fields of char_format_ count; a field filled in below has no effect
// unless its bit is listed here.
constexpr DWORD kCharFormatMask = CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_OFFSET | CFM_CHARSET |
                                  CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE;
constexpr LONG kDefaultTabStop = 720;  // twips: half an inch
constexpr int kDefaultDpi = 96;

}  // namespace

// An inch has 1440 twips. The sign flips because a character height is negative: -12 pixels at 96
// dpi give 17280 / 96 = 180 twips, or 9 points.
LONG CTxtWinHost::TwipsOfFontHeight(LONG font_height, int dpi) {
  if (dpi == 0) dpi = kDefaultDpi;
  return font_height * -1440 / dpi;
}

// An inch has 2540 HIMETRIC units, so 48 pixels at 96 dpi give 1270. MulDiv keeps the product in
// 64 bits and rounds the result.
LONG CTxtWinHost::HimetricOfPixels(LONG pixels, int dpi) {
  return MulDiv(pixels, 2540, dpi == 0 ? kDefaultDpi : dpi);
}

// Reached only through Release. The services are null when Init failed before obtaining them.
CTxtWinHost::~CTxtWinHost() {
  if (!text_services_) return;
  text_services_->OnTxInPlaceDeactivate();
  text_services_->Release();
}

// Returns false when the services cannot be created or refuse the initial text; the caller still
// holds its reference then and has to release it.
bool CTxtWinHost::Init(RichEdit* owner, const TextHostCreateRecord* record) {
  owner_ = owner;
  // This first reference belongs to the creator, whose Release balances it.
  references_ = 1;
  char_format_ = CHARFORMAT2W{};
  char_format_.cbSize = sizeof(CHARFORMAT2W);
  char_format_.dwMask = kCharFormatMask;
  FillCharFormatFromFont(owner_->GetFontHandle());
  char_format_.crTextColor =
      ColorRefOfArgb(GlobalRegistry::GetTextColor(owner_->GetCurrentTextColor()));

  para_format_ = PARAFORMAT2{};
  para_format_.cbSize = sizeof(PARAFORMAT2);
  para_format_.dwMask = PFM_ALL;
  para_format_.wAlignment = PFA_LEFT;
  para_format_.cTabCount = 1;
  para_format_.rgxTabs[0] = kDefaultTabStop;

  style_ = ES_MULTILINE;
  SetRich(owner_->IsRich());
  max_length_ = owner_->GetMaxLength();
  if (record) {
    // The record's style replaces ES_MULTILINE as a whole, so a multiline edit has to name that
    // bit itself. Text wraps only if the style asks for no horizontal scrolling of either kind,
    // and centring wins when ES_RIGHT is set too.
    style_ = record->style;
    if (!(style_ & ES_AUTOHSCROLL) && !(style_ & WS_HSCROLL)) SetBit(kWordWrap, true);
    if (style_ & ES_CENTER)
      para_format_.wAlignment = PFA_CENTER;
    else if (style_ & ES_RIGHT)
      para_format_.wAlignment = PFA_RIGHT;
  }
  SetInPlaceActive(true);

  IUnknown* unknown = nullptr;
  // The formats, style and length above have to be ready by now, because the services may query
  // this host while they are being created.
  if (FAILED(CreateTextServices(nullptr, this, &unknown)) || !unknown) return false;
  void* services = nullptr;
  HRESULT queried = unknown->QueryInterface(IID_ITextServices, &services);
  // QueryInterface took its own reference, so this one is dropped whether or not the query
  // succeeded.
  unknown->Release();
  if (FAILED(queried) || !services) return false;
  text_services_ = static_cast<ITextServices*>(services);
  if (record && record->window_name && *record->window_name) {
    if (FAILED(text_services_->TxSetText(reinterpret_cast<LPCWSTR>(record->window_name))))
      return false;
  }
  return true;
}

// Falls back to 96 when the owner has no window, and so no drawing context, yet.
int CTxtWinHost::DevicePixelsPerInch(int index) {
  HDC dc = TxGetDC();
  int dpi = dc ? GetDeviceCaps(dc, index) : 0;
  return dpi == 0 ? kDefaultDpi : dpi;
}

HWND CTxtWinHost::WindowHandle() const {
  Window* window = owner_ ? owner_->GetWindow() : nullptr;
  return window ? window->GetHWND() : nullptr;
}

// A null or unreadable font leaves the format as it was. The effects are rebuilt from zero, which
// also clears CFE_AUTOCOLOR, so that crTextColor is the colour used.
void CTxtWinHost::FillCharFormatFromFont(HFONT font) {
  if (!font) return;
  LOGFONTW log_font{};
  if (GetObjectW(font, sizeof(log_font), &log_font) == 0) return;
  char_format_.yHeight = TwipsOfFontHeight(log_font.lfHeight, DevicePixelsPerInch(LOGPIXELSY));
  char_format_.yOffset = 0;
  char_format_.dwEffects = 0;
  if (log_font.lfWeight >= FW_BOLD) char_format_.dwEffects |= CFE_BOLD;
  if (log_font.lfItalic) char_format_.dwEffects |= CFE_ITALIC;
  if (log_font.lfUnderline) char_format_.dwEffects |= CFE_UNDERLINE;
  char_format_.bCharSet = log_font.lfCharSet;
  char_format_.bPitchAndFamily = log_font.lfPitchAndFamily;
  std::memcpy(char_format_.szFaceName, log_font.lfFaceName, sizeof(char_format_.szFaceName));
}

void CTxtWinHost::SetFont(HFONT font) {
  if (!font) return;
  FillCharFormatFromFont(font);
  if (text_services_)
    text_services_->OnTxPropertyBitsChange(TXTBIT_CHARFORMATCHANGE, TXTBIT_CHARFORMATCHANGE);
}

void CTxtWinHost::SetClientRect(const RECT& rect) {
  // Both the rectangle and its HIMETRIC extent are stored before the notification, since the
  // services may ask for them from inside that call.
  client_rect_ = rect;
  extent_.cx = HimetricOfPixels(rect.right - rect.left, DevicePixelsPerInch(LOGPIXELSX));
  extent_.cy = HimetricOfPixels(rect.bottom - rect.top, DevicePixelsPerInch(LOGPIXELSY));
  if (text_services_)
    text_services_->OnTxPropertyBitsChange(TXTBIT_VIEWINSETCHANGE, TXTBIT_VIEWINSETCHANGE);
}

RECT CTxtWinHost::GetAlignedClientRect() {
  RECT rect = client_rect_;
  int align = owner_ ? owner_->GetTextVerticalAlign() : 0;
  if (align == 0 || !text_services_) return rect;
  LONG width = rect.right - rect.left;
  LONG height = 0;
  SIZE extent{-1, -1};
  // Asks how tall the text is when laid out at the client width; width and height are read and
  // written by the call.
  text_services_->TxGetNaturalSize(DVASPECT_CONTENT, TxGetDC(), nullptr, nullptr,
                                   TXTNS_FITTOCONTENT, &extent, &width, &height);
  LONG client_height = rect.bottom - rect.top;
  // 1 centres and any other nonzero value aligns to the bottom. A text 40 high in a client 100
  // high moves down by 30 or by 60. The rectangle keeps its height, and a text taller than the
  // client moves it up.
  LONG shift = align == 1 ? (client_height - height) / 2 : client_height - height;
  rect.top += shift;
  rect.bottom += shift;
  return rect;
}

HRESULT CTxtWinHost::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ITextHost) {
    AddRef();
    *object = static_cast<ITextHost*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CTxtWinHost::AddRef() { return ++references_; }

ULONG CTxtWinHost::Release() {
  // The count is copied because the member no longer exists after the delete.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// This is the window's own paint context, not one acquired for the call, so TxReleaseDC has
// nothing to give back.
HDC CTxtWinHost::TxGetDC() {
  Window* window = owner_ ? owner_->GetWindow() : nullptr;
  return window ? window->GetPaintDC() : nullptr;
}

INT CTxtWinHost::TxReleaseDC(HDC) { return 1; }

BOOL CTxtWinHost::TxShowScrollBar(INT, BOOL) { return TRUE; }

ScrollBar* CTxtWinHost::BarOf(INT bar) const {
  if (!owner_) return nullptr;
  if (bar == SB_VERT) return owner_->VerticalScrollBar();
  if (bar == SB_HORZ) return owner_->HorizontalScrollBar();
  return nullptr;
}

// Uses owner_ unchecked: callers test it first, or hold a bar from BarOf, which returns one only
// when there is an owner.
void CTxtWinHost::PlaceOwnerAgain() {
  // Placed again where it stands: the stored position is already in window coordinates.
  owner_->SetPos(owner_->GetPos(true));
}

// Only ESB_DISABLE_BOTH withdraws a bar, and SB_BOTH covers the two of them; other arrow values
// just lay the owner out again.
BOOL CTxtWinHost::TxEnableScrollBar(INT bar, INT arrows) {
  if (!owner_) return TRUE;
  if (arrows == ESB_DISABLE_BOTH) {
    for (INT one : {SB_HORZ, SB_VERT})
      if (bar == one || bar == SB_BOTH)
        if (ScrollBar* control = BarOf(one)) control->Withdraw();
  }
  PlaceOwnerAgain();
  return TRUE;
}

BOOL CTxtWinHost::TxSetScrollRange(INT bar, LONG min, INT max, BOOL) {
  ScrollBar* control = BarOf(bar);
  if (!control) return TRUE;
  const LONG view = bar == SB_VERT ? client_rect_.bottom - client_rect_.top
                                   : client_rect_.right - client_rect_.left;
  // The bar's range is the farthest scroll offset, not the text's length: a text of 500 in a view
  // of 200 gives 300. Text that fits gives zero or less and withdraws the bar.
  const LONG range = max - min - view;
  if (range < 1) {
    control->Withdraw();
    return TRUE;
  }
  // Only a bar that was without a range takes new room from the text. The range is set before the
  // owner is placed, so a report made during that layout does not count as another appearance.
  const bool appears = control->GetScrollRange() == 0;
  control->SetScrollRange(range);
  if (appears) PlaceOwnerAgain();
  return TRUE;
}

BOOL CTxtWinHost::TxSetScrollPos(INT bar, INT position, BOOL) {
  ScrollBar* control = BarOf(bar);
  // An unchanged position ends here, which stops a bar's own move from coming back to it through
  // the services.
  if (!control || control->GetScrollPos() == position) return TRUE;
  control->SetScrollPos(position);
  control->SetPos(control->GetPos());
  return TRUE;
}

void CTxtWinHost::TxInvalidateRect(const RECT* rect, BOOL) {
  HWND hwnd = WindowHandle();
  if (!hwnd) return;
  // A null rectangle means the whole client area. The services' coordinates ignore the owner's
  // scrolling, so the offset is taken off to reach window coordinates.
  RECT area = rect ? *rect : client_rect_;
  POINT offset = owner_->GetScrollOffset();
  OffsetRect(&area, -offset.x, -offset.y);
  InvalidateRect(hwnd, &area, FALSE);
  if (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) PostMessageW(hwnd, WM_PAINT, 0, 0);
}

void CTxtWinHost::TxViewChange(BOOL) {}

BOOL CTxtWinHost::TxCreateCaret(HBITMAP, INT width, INT height) {
  owner_->SetCaretSize(width, height);
  return TRUE;
}

BOOL CTxtWinHost::TxShowCaret(BOOL) { return TRUE; }

BOOL CTxtWinHost::TxSetCaretPos(INT x, INT y) {
  owner_->SetCaretPos(x, y);
  // A selection hides the caret; it shows only while nothing is selected.
  owner_->ShowCaret(owner_->GetSelText().empty());
  return TRUE;
}

BOOL CTxtWinHost::TxSetTimer(UINT id, UINT timeout) {
  SetBit(kTimer, true);
  owner_->SetTimer(id, timeout);
  return TRUE;
}

void CTxtWinHost::TxKillTimer(UINT id) {
  owner_->KillTimer(id);
  SetBit(kTimer, false);
}

void CTxtWinHost::TxScrollWindowEx(INT, INT, const RECT*, const RECT*, HRGN, RECT*, UINT) {}

// The window's own capture flag and kCaptured follow the system capture, so the three have to
// change together.
void CTxtWinHost::TxSetCapture(BOOL capture) {
  Window* window = owner_->GetWindow();
  HWND hwnd = WindowHandle();
  if (capture) {
    if (hwnd) SetCapture(hwnd);
  } else {
    ReleaseCapture();
  }
  if (window) window->SetButtonCaptured(capture != FALSE);
  SetBit(kCaptured, capture != FALSE);
}

void CTxtWinHost::TxSetFocus() { owner_->SetFocus(); }

void CTxtWinHost::TxSetCursor(HCURSOR cursor, BOOL) { SetCursor(cursor); }

BOOL CTxtWinHost::TxScreenToClient(POINT* point) { return ScreenToClient(WindowHandle(), point); }

BOOL CTxtWinHost::TxClientToScreen(POINT* point) { return ClientToScreen(WindowHandle(), point); }

HRESULT CTxtWinHost::TxActivate(LONG*) { return S_OK; }

HRESULT CTxtWinHost::TxDeactivate(LONG) { return S_OK; }

HRESULT CTxtWinHost::TxGetClientRect(RECT* client) {
  *client = GetAlignedClientRect();
  return S_OK;
}

HRESULT CTxtWinHost::TxGetViewInset(RECT* inset) {
  *inset = RECT{0, 0, 0, 0};
  return S_OK;
}

HRESULT CTxtWinHost::TxGetCharFormat(const CHARFORMAT2W** format) {
  *format = &char_format_;
  return S_OK;
}

HRESULT CTxtWinHost::TxGetParaFormat(const PARAFORMAT2** format) {
  *format = &para_format_;
  return S_OK;
}

COLORREF CTxtWinHost::TxGetSysColor(int index) { return GetSysColor(index); }

HRESULT CTxtWinHost::TxGetBackStyle(TXTBACKSTYLE* style) {
  *style = (state_ & kTransparent) ? TXTBACK_TRANSPARENT : TXTBACK_OPAQUE;
  return S_OK;
}

HRESULT CTxtWinHost::TxGetMaxLength(DWORD* length) {
  *length = static_cast<DWORD>(max_length_);
  return S_OK;
}

HRESULT CTxtWinHost::TxGetScrollBars(DWORD* scroll_bars) {
  *scroll_bars =
      style_ & (WS_VSCROLL | WS_HSCROLL | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_DISABLENOSCROLL);
  return S_OK;
}

HRESULT CTxtWinHost::TxGetPasswordChar(WCHAR* character) {
  *character = password_char_;
  return S_OK;
}

HRESULT CTxtWinHost::TxGetAcceleratorPos(LONG* position) {
  *position = accelerator_pos_;
  return S_OK;
}

HRESULT CTxtWinHost::TxGetExtent(SIZE* extent) {
  *extent = extent_;
  return S_OK;
}

HRESULT CTxtWinHost::OnTxCharFormatChange(const CHARFORMAT2W*) { return S_OK; }

HRESULT CTxtWinHost::OnTxParaFormatChange(const PARAFORMAT2*) { return S_OK; }

// Bits outside the mask are reported as zero. Rich text and word wrap come from state_, the others
// from style_, and hiding the selection is the inverse of ES_NOHIDESEL.
HRESULT CTxtWinHost::TxGetPropertyBits(DWORD mask, DWORD* bits) {
  DWORD own = 0;
  if (IsRich()) own |= TXTBIT_RICHTEXT;
  if (style_ & ES_MULTILINE) own |= TXTBIT_MULTILINE;
  if (style_ & ES_READONLY) own |= TXTBIT_READONLY;
  if (style_ & ES_PASSWORD) own |= TXTBIT_USEPASSWORD;
  if (!(style_ & ES_NOHIDESEL)) own |= TXTBIT_HIDESELECTION;
  if (IsWordWrap()) own |= TXTBIT_WORDWRAP;
  *bits = mask & own;
  return S_OK;
}

HRESULT CTxtWinHost::TxNotify(DWORD code, void* data) {
  if (code == EN_REQUESTRESIZE && data) {
    const auto* request = static_cast<const REQRESIZE*>(data);
    RECT aligned = GetAlignedClientRect();
    // The request's right and bottom serve as width and height from the aligned corner: a corner
    // at (10, 20) and a request of 200 by 50 give (10, 20, 210, 70). The owner hears of it
    // afterwards and so finds the new rectangle.
    SetClientRect(RECT{aligned.left, aligned.top, aligned.left + request->rc.right,
                       aligned.top + request->rc.bottom});
  }
  owner_->OnTxNotify(code, data);
  return S_OK;
}

HIMC CTxtWinHost::TxImmGetContext() { return nullptr; }

void CTxtWinHost::TxImmReleaseContext(HIMC) {}

HRESULT CTxtWinHost::TxGetSelectionBarWidth(LONG* width) {
  *width = selection_bar_width_;
  return S_OK;
}

}  // namespace ui
