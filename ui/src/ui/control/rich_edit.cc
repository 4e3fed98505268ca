/*
 * Runs the windowless rich edit text services inside a control that has no window of its own.
 * DoInit creates the host and registers the control as a message filter of its window; from then
 * on raw input enters at MessageHandler and reaches the services through PassOn and TxSendMessage.
 * Notifications come back through OnTxNotify, and the caret and timers are kept here on the
 * services' behalf. SetPos derives text_rect_, which the scroll bar, child and painting code then
 * reads. host_ is null before DoInit and stays null if the host cannot be set up, so code that
 * uses it has to check first.
 */
#include "ui/control/rich_edit.h"

#include <algorithm>
#include <vector>

#include "common/utf.h"
#include "ui/animation/timer_manager.h"
#include "ui/control/txt_win_host.h"
#include "ui/core/window.h"
#include "ui/markup/control_factory.h"
#include "ui/render/clip_scope.h"
#include "ui/render/render_helpers.h"
#include "ui/resources/global_registry.h"
#include "ui/utils/ui_string_util.h"
#include "winshim/imm.h"
#include "winshim/richedit.h"

namespace ui {
namespace {

constexpr UINT kCaretBlinkMs = 500;
constexpr uint32_t kCaretArgb = 0xFF000000;
constexpr uint32_t kPromptStyle = 0x8020;  // DT_END_ELLIPSIS | DT_SINGLELINE
// Skinned forms are top-level windows, whose control id is 0.
constexpr UINT_PTR kWindowControlId = 0;

std::u16string SkipLeadingBlanks(const std::u16string& value) {
  size_t start = 0;
  while (start < value.size() && value[start] <= u' ') ++start;
  return value.substr(start);
}

// A character of the single-line length rule: printable ASCII counts 1, anything else 2.
// A WM_VSCROLL/WM_HSCROLL wParam: the scroll code in the low word, the position in the high one.
WPARAM ThumbPosition(int32_t position) {
  // Only the low 16 bits of the position fit beside the code: 300 (0x012C) gives 0x012C0004.
  return static_cast<WPARAM>(SB_THUMBPOSITION) | (static_cast<WPARAM>(position & 0xFFFF) << 16);
}

// Weighs one UTF-16 unit, so "ab" counts 2, a Chinese character 2 and a surrogate pair 4.
int LengthWeight(char16_t character) { return character >= 0x20 && character <= 0x7E ? 1 : 2; }

}  // namespace

// Members are initialised in the order of their declaration, so current_text_color_ has to stay
// declared before the two that copy it.
RichEdit::RichEdit()
    : current_text_color_(GlobalRegistry::GetDefaultTextColorName()),
      normal_text_color_(current_text_color_),
      disabled_text_color_(current_text_color_) {}

RichEdit::~RichEdit() {
  if (host_) {
    host_->Release();
    host_ = nullptr;
  }
  if (window_) window_->RemoveMessageFilter(this);
  // The blink and timer callbacks capture `this`, so they must be stopped before the control is
  // gone.
  caret_blink_flag_.Cancel();
  timers_.clear();
}

HFONT RichEdit::GetFontHandle() const {
  const FontRecord* record = GlobalRegistry::GetFontRecord(font_);
  if (record && record->handle) return record->handle;
  return window_ ? window_->GetDefaultFont() : nullptr;
}

// Needs a host. It is marked active before the services are told, and the mark is taken back if
// they refuse.
void RichEdit::ActivateInPlace() {
  host_->SetInPlaceActive(true);
  if (FAILED(host_->GetTextServices()->OnTxInPlaceActivate(nullptr)))
    host_->SetInPlaceActive(false);
}

void RichEdit::DoInit() {
  if (host_created_) return;
  TextHostCreateRecord record;
  record.style = edit_style_;
  // Text set before this point was only stored in text_; here it becomes the initial content.
  record.window_name = text_.c_str();
  auto* host = new CTxtWinHost();
  if (host->Init(this, &record)) {
    host_ = host;
  } else {
    host->Release();
  }
  if (host_) {
    host_->SetTransparent(true);
    ITextServices* services = host_->GetTextServices();
    services->OnTxPropertyBitsChange(TXTBIT_BACKSTYLECHANGE, 0);
    LRESULT result = 0;
    // Switches off all language options of the services, among them automatic font changes.
    services->TxSendMessage(EM_SETLANGOPTIONS, 0, 0, &result);
    // Without this mask the services would not send EN_CHANGE, and OnTextChange would not run.
    services->TxSendMessage(EM_SETEVENTMASK, 0, ENM_CHANGE, &result);
    ActivateInPlace();
  }
  if (window_) window_->AddMessageFilter(this);
  // The bars start out withdrawn, before the first layout decides how much room the text gets.
  for (ScrollBar* bar : {VerticalScrollBar(), HorizontalScrollBar()})
    if (bar) bar->Withdraw();
  // Set even when the host failed, so creation is not tried again; the null host_ then tells the
  // other methods to do nothing.
  host_created_ = true;
}

HRESULT RichEdit::TxSendMessage(UINT message, WPARAM w_param, LPARAM l_param, LRESULT* result) {
  // The value 1 is S_FALSE: it passes SUCCEEDED but differs from S_OK, which is what GetText and
  // PassOn compare with.
  if (!host_) return 1;
  // Enter becomes an event only when the state of Ctrl matches return_needs_ctrl_. With the flag
  // set, plain Enter goes on to the text and Ctrl+Enter is reported; with it clear, the reverse
  // holds. Shift+Enter goes to the text in both cases.
  if (message == WM_KEYDOWN && w_param == VK_RETURN && want_return_msg_ &&
      GetAsyncKeyState(VK_SHIFT) >= 0) {
    bool ctrl = GetAsyncKeyState(VK_CONTROL) < 0;
    if (ctrl == return_needs_ctrl_) {
      RaiseReturnOrTab(kEventReturn);
      return 0;
    }
  }
  LRESULT ignored = 0;
  return host_->GetTextServices()->TxSendMessage(message, w_param, l_param,
                                                 result ? result : &ignored);
}

void RichEdit::RaiseReturnOrTab(int32_t type) {
  if (window_) window_->SendNotify(this, type);
}

std::u16string RichEdit::GetText() {
  GETTEXTLENGTHEX length_request{GTL_DEFAULT, CP_UNICODE};
  LRESULT length = 0;
  if (TxSendMessage(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length_request), 0, &length) !=
          S_OK ||
      length <= 0)
    return std::u16string();
  // The length excludes the terminator, and the request below counts bytes: 5 characters need 6
  // units, so 12 bytes.
  std::vector<char16_t> buffer(static_cast<size_t>(length) + 1, 0);
  GETTEXTEX request{static_cast<DWORD>(buffer.size() * 2), GT_DEFAULT, CP_UNICODE, nullptr,
                    nullptr};
  LRESULT copied = 0;
  TxSendMessage(EM_GETTEXTEX, reinterpret_cast<WPARAM>(&request),
                reinterpret_cast<LPARAM>(buffer.data()), &copied);
  return std::u16string(buffer.data());
}

void RichEdit::SetText(const std::u16string& text) {
  text_ = text;
  // Before DoInit the stored text is enough. Afterwards the services own the content, and typing
  // does not update text_, which is why GetText asks them instead.
  if (!host_created_) return;
  // The range 0 to -1 selects everything, so the replacement below swaps the whole text. Its zero
  // wParam keeps the change out of the undo list.
  CHARRANGE all{0, -1};
  TxSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all), nullptr);
  TxSendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text.c_str()), nullptr);
}

std::string RichEdit::GetUTF8Text() {
  std::u16string text = GetText();
  std::string utf8;
  // Lone surrogates are replaced rather than refused; should the conversion still fail, the caller
  // gets an empty string.
  if (!common::Utf16ToUtf8(text.data(), text.size(), common::LoneSurrogate::kReplace, &utf8))
    return std::string();
  return utf8;
}

void RichEdit::SetUTF8Text(const std::string& text) {
  SetText(Utf8ToWideReplacing(text.data(), text.size()));
}

std::u16string RichEdit::GetSelText() {
  if (!host_) return std::u16string();
  CHARRANGE range{0, 0};
  TxSendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range), nullptr);
  if (range.cpMax <= range.cpMin) return std::u16string();
  // EM_GETSELTEXT is given no buffer size, so the buffer must hold the whole range and a
  // terminator: a selection from 3 to 8 needs 6 units.
  std::vector<char16_t> buffer(static_cast<size_t>(range.cpMax - range.cpMin) + 1, 0);
  TxSendMessage(EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buffer.data()), nullptr);
  return std::u16string(buffer.data());
}

void RichEdit::SetTextColor(const std::u16string& name) {
  if (name == current_text_color_) return;
  current_text_color_ = name;
  if (!host_) return;
  host_->SetCharColor(ColorRefOfArgb(GlobalRegistry::GetTextColor(name)));
  // The new colour is stored in the host, but the services use it only once this tells them to
  // fetch the character format again.
  host_->GetTextServices()->OnTxPropertyBitsChange(TXTBIT_CHARFORMATCHANGE,
                                                   TXTBIT_CHARFORMATCHANGE);
}

void RichEdit::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  SetState(enabled ? kControlStateNormal : kControlStateDisabled);
  // Each state has its own colour name. The attributes change the visible colour only for the
  // current state, and this call applies the other one later.
  SetTextColor(enabled ? normal_text_color_ : disabled_text_color_);
}

void RichEdit::OnTextChange() { SendEvent(kEventTextChange); }

void RichEdit::OnTxNotify(DWORD code, void* data) {
  switch (code) {
    case EN_CHANGE:
      OnTextChange();
      return;
    case EN_MSGFILTER:
    case EN_SELCHANGE:
    case EN_DROPFILES:
    case EN_PROTECTED:
    case EN_STOPNOUNDO:
    case EN_SAVECLIPBOARD:
    case EN_OLEOPFAILED:
    case EN_OBJECTPOSITIONS:
    case EN_DRAGDROPDONE: {
      // The services have no window, so the header is completed with the form's handle and id
      // before the notification is relayed to the form. `data` must therefore begin with an NMHDR.
      if (!data || !window_) return;
      auto* header = static_cast<NMHDR*>(data);
      header->hwndFrom = window_->GetHWND();
      header->idFrom = kWindowControlId;
      header->code = code;
      SendMessageW(window_->GetHWND(), WM_NOTIFY, kWindowControlId, reinterpret_cast<LPARAM>(data));
      return;
    }
    case EN_LINK: {
      auto* link = static_cast<ENLINK*>(data);
      // A link reports several mouse messages; only the release of the left button counts as a
      // click.
      if (!link || link->msg != WM_LBUTTONUP || !window_) return;
      CHARRANGE range = link->chrg;
      // The link's text is read by selecting its range and asking for the selection, so a click
      // leaves the link selected.
      TxSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range), nullptr);
      std::u16string text = GetSelText();
      // The notification points into the local `text`. That holds because SendMessageW returns
      // only after the receiver is done; a receiver that needs the text later has to copy it.
      RichEditLinkNotify notify{{window_->GetHWND(), kWindowControlId, EN_LINK}, text.c_str()};
      SendMessageW(window_->GetHWND(), WM_NOTIFY, EN_LINK, reinterpret_cast<LPARAM>(&notify));
      return;
    }
    default:
      return;
  }
}

void RichEdit::SetCaretSize(int32_t width, int32_t height) {
  caret_width_ = width;
  caret_height_ = height;
}

void RichEdit::SetCaretPos(int32_t x, int32_t y) {
  caret_x_ = x;
  caret_y_ = y;
}

void RichEdit::ShowCaret(bool show) {
  caret_shown_ = show;
  // The old blink timer is stopped first, or a second call would leave two timers toggling the
  // same flag. Each call with true starts with the caret visible for one full period.
  caret_blink_flag_.Cancel();
  if (show) {
    TimerManager::Instance()->AddTimer(
        caret_blink_flag_.GetWeakFlag(),
        [this] {
          caret_shown_ = !caret_shown_;
          Invalidate();
        },
        kCaretBlinkMs, -1);
  }
  Invalidate();
}

void RichEdit::SetTimer(UINT id, UINT elapse) {
  // Erasing the entry drops its flag and with it the running timer, so setting an id again
  // restarts it instead of adding a second one. KillTimer relies on the same effect.
  timers_.erase(id);
  obase::WeakCallbackFlag& flag = timers_[id];
  TimerManager::Instance()->AddTimer(
      flag.GetWeakFlag(), [this, id] { TxSendMessage(WM_TIMER, id, 0, nullptr); }, elapse, -1);
}

void RichEdit::KillTimer(UINT id) { timers_.erase(id); }

bool RichEdit::AcceptsCharacter(char16_t character) {
  if (digits_only_ && (character < u'0' || character > u'9')) return false;
  // The limit applies to single-line fields and counts weights, not characters. With a limit of 4
  // and the text "abc", a "d" brings the sum to 4 and is accepted, while a Chinese character would
  // make it 5 and is refused. A limit of 0 or less means none.
  if (!(edit_style_ & ES_MULTILINE) && max_length_ > 0) {
    int used = 0;
    for (char16_t c : GetText()) used += LengthWeight(c);
    if (used + LengthWeight(character) > max_length_) return false;
  }
  return true;
}

// Needs a host. The scroll offset is added so that the point is in the same coordinates as the
// host's rectangle, as PassOn does for mouse messages. The right and bottom edges count as
// outside.
bool RichEdit::PointHitsText(POINT point) {
  POINT offset = GetScrollOffset();
  point.x += offset.x;
  point.y += offset.y;
  RECT client = host_->GetAlignedClientRect();
  return PtInRect(&client, point) != FALSE;
}

void RichEdit::OnImeStartComposition() {
  HWND hwnd = window_->GetHWND();
  HIMC context = ImmGetContext(hwnd);
  if (context) {
    // Puts the composition window at the caret, with coordinates of at least 1.
    COMPOSITIONFORM form{};
    form.dwStyle = CFS_POINT;
    form.ptCurrentPos.x = caret_x_ < 1 ? 1 : caret_x_;
    form.ptCurrentPos.y = caret_y_ < 1 ? 1 : caret_y_;
    ImmSetCompositionWindow(context, &form);
    ImmReleaseContext(hwnd, context);
  }
  // While this is set, DrawCaret paints nothing, so the control's caret does not show beside the
  // composition.
  composing_ = true;
}

LRESULT RichEdit::PassOn(UINT message, WPARAM w_param, LPARAM l_param, bool handled,
                         bool* out_handled) {
  if (IsMouseMessage(message)) {
    POINT offset = GetScrollOffset();
    l_param = MAKELPARAM(GET_X_LPARAM(l_param) + offset.x, GET_Y_LPARAM(l_param) + offset.y);
  }
  LRESULT result = 0;
  HRESULT answer = TxSendMessage(message, w_param, l_param, &result);
  // `out_handled` is written only if the services answered with S_OK, or for keyboard and IME
  // characters, or while the services hold the mouse. In other cases it keeps its value, and the
  // window can go on processing the message.
  if (answer == S_OK || IsKeyboardMessage(message) || message == WM_IME_CHAR ||
      (IsMouseMessage(message) && host_ && host_->IsCaptured()))
    *out_handled = handled;
  return result;
}

LRESULT RichEdit::MessageHandler(UINT message, WPARAM w_param, LPARAM l_param, bool* handled) {
  if (!IsVisible() || !IsEnabled() || !host_ || !window_) return 0;
  if (!IsMouseEnabled() && IsMouseMessage(message)) return 0;
  // A wheel turn without Ctrl is left to HandleEvent, which scrolls the box; with Ctrl it
  // continues to the services.
  if (message == WM_MOUSEWHEEL && !(LOWORD(w_param) & MK_CONTROL)) return 0;
  bool focused = IsFocused();
  if (focused) {
    if (message == WM_CHAR) {
      // Without want_tab_ the key is reported as an event and marked handled, so no tab character
      // enters the text.
      if (GetKeyState(VK_TAB) < 0 && !want_tab_) {
        RaiseReturnOrTab(kEventTab);
        *handled = true;
        return 1;
      }
      // A refused character stops here: PassOn is its way to the services, and HandleEvent ignores
      // kEventChar.
      if (!AcceptsCharacter(static_cast<char16_t>(w_param))) return 1;
      return PassOn(message, w_param, l_param, true, handled);
    }
    if (IsKeyboardMessage(message)) return PassOn(message, w_param, l_param, true, handled);
    if (message == WM_LBUTTONDBLCLK && read_only_) {
      // In a read-only text a double click selects everything instead of one word.
      CHARRANGE all{0, -1};
      TxSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all), nullptr);
      return 1;
    }
  }
  if (message == WM_IME_STARTCOMPOSITION) {
    if (focused) OnImeStartComposition();
    return 0;
  }
  if (message == WM_IME_ENDCOMPOSITION) {
    composing_ = false;
    return 0;
  }
  if (IsMouseMessage(message) || message == WM_SETCURSOR) {
    // While the services hold the mouse, as when a selection is dragged, the position tests are
    // skipped, so the drag goes on outside the text.
    bool captured = host_->IsCaptured();
    POINT point{GET_X_LPARAM(l_param), GET_Y_LPARAM(l_param)};
    // Wheel messages carry screen coordinates, unlike the other mouse messages.
    if (message == WM_MOUSEWHEEL) ScreenToClient(window_->GetHWND(), &point);
    if (!captured) {
      // The range covers presses, releases and double clicks of the left button and presses and
      // releases of the right. They count only if this control is the one found at the point, so a
      // child lying over the text gets its own clicks.
      if (message >= WM_LBUTTONDOWN && message <= WM_RBUTTONUP &&
          window_->FindControlAt(point) != this)
        return 0;
      if (message != WM_SETCURSOR && (!PointHitsText(point) || window_->IsButtonCaptured()))
        return 0;
      // Without capture the cursor is chosen in HandleEvent, under kEventSetCursor.
      if (message == WM_SETCURSOR) return 0;
    }
    // Focus is taken before the click is passed on, so the services are already active when they
    // place the caret.
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDOWN)
      SetFocus();
    return PassOn(message, w_param, l_param, true, handled);
  }
  if (message == WM_CONTEXTMENU) {
    POINT point{GET_X_LPARAM(l_param), GET_Y_LPARAM(l_param)};
    ScreenToClient(window_->GetHWND(), &point);
    if (window_->FindControlAt(point) == this)
      return PassOn(message, w_param, l_param, false, handled);
    return 0;
  }
  if (message == WM_HELP) return PassOn(message, w_param, l_param, false, handled);
  return 0;
}

void RichEdit::HandleEvent(EventArgs* args) {
  if (!IsMouseEnabled() && IsMouseEvent(args->type)) {
    Control::HandleEvent(args);
    return;
  }
  switch (args->type) {
    case kEventSetCursor:
      if (!IsEnabled()) break;
      if (host_ && PointHitsText(args->mouse_pos)) {
        POINT offset = GetScrollOffset();
        RECT client = host_->GetClientRect();
        HDC dc = window_ ? window_->GetPaintDC() : nullptr;
        // The services want a client rectangle only while they are not active in place; once
        // active they ask the host for it, hence the null.
        host_->GetTextServices()->OnTxSetCursor(DVASPECT_CONTENT, -1, nullptr, nullptr, dc, nullptr,
                                                host_->IsInPlaceActive() ? nullptr : &client,
                                                args->mouse_pos.x + offset.x,
                                                args->mouse_pos.y + offset.y);
      } else {
        ::SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
      }
      return;
    case kEventInternalSetFocus:
      if (host_) {
        // The services are activated before they hear of the focus, and the caret starts last. It
        // is painted only once focused_ is set below.
        ActivateInPlace();
        TxSendMessage(WM_SETFOCUS, 0, 0, nullptr);
        ShowCaret(true);
      }
      focused_ = true;
      Invalidate();
      return;
    case kEventInternalKillFocus:
      if (host_) {
        ActivateInPlace();
        TxSendMessage(WM_KILLFOCUS, 0, 0, nullptr);
        caret_shown_ = false;
        caret_blink_flag_.Cancel();
        Invalidate();
      }
      focused_ = false;
      if (read_only_ && IsEnabled()) {
        // A read-only text drops its selection when it loses the focus; an editable one keeps it.
        CHARRANGE none{-1, 0};
        TxSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&none), nullptr);
      }
      Invalidate();
      return;
    case kEventMouseScrollWheel:
      // With Ctrl held the filter gave the wheel to the text services already.
      if (GetKeyState(VK_CONTROL) < 0) return;
      break;
    // The message filter has already offered this input to the services. Letting the scrollable
    // box see it too would make one key or click act twice.
    case kEventMouseButtonDown:
    case kEventInternalDoubleClick:
    case kEventMouseMove:
    case kEventMouseButtonUp:
    case kEventKeyDown:
    case kEventKeyUp:
    case kEventChar:
    case kEventSystemKey:
      return;
    default:
      break;
  }
  ScrollableBox::HandleEvent(args);
}

void RichEdit::SetAttribute(const std::u16string& name, const std::u16string& value) {
  // Several switches work in one direction only: "readonly", "password", "number" and the scroll
  // attributes react to "true" alone, "multiline" to "false" alone. The opposite value leaves the
  // style as it is.
  bool on = value == u"true";
  if (name == u"vscrollbar") {
    if (on) {
      SetStyleBit(WS_VSCROLL | ES_DISABLENOSCROLL, true);
      // The other bar is passed with its present state, so the two attributes can come in either
      // order.
      EnableScrollBars(true, HorizontalScrollBar() != nullptr);
    }
  } else if (name == u"autovscroll") {
    if (on) SetStyleBit(ES_AUTOVSCROLL, true);
  } else if (name == u"hscrollbar") {
    if (on) {
      SetStyleBit(WS_HSCROLL | ES_DISABLENOSCROLL, true);
      EnableScrollBars(VerticalScrollBar() != nullptr, true);
    }
  } else if (name == u"autohscroll") {
    if (on) SetStyleBit(ES_AUTOHSCROLL, true);
  } else if (name == u"wanttab") {
    want_tab_ = on;
  } else if (name == u"wantreturnmsg") {
    want_return_msg_ = on;
  } else if (name == u"returnmsgwantctrl") {
    return_needs_ctrl_ = on;
  } else if (name == u"rich") {
    rich_ = on;
    // Before DoInit only the flag is kept; afterwards the host and the services must both learn of
    // the change.
    if (host_) {
      host_->SetRich(on);
      host_->GetTextServices()->OnTxPropertyBitsChange(TXTBIT_RICHTEXT, on ? TXTBIT_RICHTEXT : 0);
    }
  } else if (name == u"multiline") {
    if (value == u"false") SetStyleBit(ES_MULTILINE, false);
  } else if (name == u"readonly") {
    if (on) {
      SetStyleBit(ES_READONLY, true);
      read_only_ = true;
    }
  } else if (name == u"password") {
    if (on) {
      SetStyleBit(ES_PASSWORD, true);
      password_ = true;
    }
  } else if (name == u"number") {
    if (on) {
      SetStyleBit(ES_NUMBER, true);
      digits_only_ = true;
    }
  } else if (name == u"align") {
    // Left is the absence of both style bits, so each choice clears what it replaces. The tests
    // are independent: "hcenter vcenter" sets ES_CENTER and a vertical value of 1, and if several
    // horizontal words occur the last one tested wins.
    if (Contains(value, u"left")) SetStyleBit(ES_CENTER | ES_RIGHT, false);
    if (Contains(value, u"hcenter")) {
      SetStyleBit(ES_RIGHT, false);
      SetStyleBit(ES_CENTER, true);
    }
    if (Contains(value, u"right")) {
      SetStyleBit(ES_CENTER, false);
      SetStyleBit(ES_RIGHT, true);
    }
    if (Contains(value, u"top")) text_vertical_align_ = 0;
    if (Contains(value, u"vcenter")) text_vertical_align_ = 1;
    if (Contains(value, u"bottom")) text_vertical_align_ = 2;
  } else if (name == u"focusedimage") {
    focused_image_.AssignImageString(value);
    Invalidate();
  } else if (name == u"font") {
    font_ = static_cast<int32_t>(ReadDecimal(value, 0, nullptr));
    if (host_) host_->SetFont(GetFontHandle());
  } else if (name == u"text") {
    SetText(value);
  } else if (name == u"normaltextcolor") {
    normal_text_color_ = SkipLeadingBlanks(value);
    if (IsEnabled()) SetTextColor(normal_text_color_);
  } else if (name == u"disabledtextcolor") {
    disabled_text_color_ = SkipLeadingBlanks(value);
    if (!IsEnabled()) SetTextColor(disabled_text_color_);
  } else if (name == u"promptmode") {
  } else if (name == u"prompttext") {
    prompt_text_ = value;
  } else if (name == u"promptcolor") {
    prompt_color_ = SkipLeadingBlanks(value);
  } else {
    // Past the scrollable box: its own attributes do not apply to a rich edit.
    Box::SetAttribute(name, value);
  }
}

SIZE RichEdit::EstimateSize(SIZE) {
  SIZE size{GetFixedWidth(), GetFixedHeight()};
  bool auto_width = size.cx == kSizeAuto;
  bool auto_height = size.cy == kSizeAuto;
  // Measuring is needed only for an automatic side and is possible only with a host; otherwise the
  // fixed sizes are returned unchanged.
  if ((!auto_width && !auto_height) || !host_) return size;
  LONG width = auto_width ? 0 : size.cx;
  LONG height = auto_width ? size.cy : 0;
  SIZE extent{-1, -1};
  HDC dc = window_ ? window_->GetPaintDC() : nullptr;
  host_->GetTextServices()->TxGetNaturalSize(DVASPECT_CONTENT, dc, nullptr, nullptr,
                                             TXTNS_FITTOCONTENT, &extent, &width, &height);
  // The measured side covers the text alone, so padding is added: a text 36 high with 4 above and
  // below gives 44.
  RECT padding = GetLayout()->GetPadding();
  if (auto_width)
    size.cx = width + padding.left + padding.right;
  else
    size.cy = height + padding.top + padding.bottom;
  return size;
}

void RichEdit::SetPos(RECT rect) {
  Control::SetPos(rect);
  ScrollBar* vertical = VerticalScrollBar();
  ScrollBar* horizontal = HorizontalScrollBar();
  // Read before the host gets its new rectangle, because the services may switch the bar on or off
  // in answer to it.
  const bool had_range = IsActive(vertical);
  // Window coordinates, as the text services draw and hit-test in them.
  RECT padding = GetLayout()->GetPadding();
  text_rect_ = GetPos(true);
  text_rect_.left += padding.left;
  text_rect_.top += padding.top;
  text_rect_.right -= padding.right;
  text_rect_.bottom -= padding.bottom;
  // An active bar takes its strip from the text. A control 200 by 100 with padding 5 and a
  // vertical bar 10 wide leaves a text from (5, 5) to (185, 95).
  if (IsActive(vertical)) text_rect_.right -= vertical->GetFixedWidth();
  if (IsActive(horizontal)) text_rect_.bottom -= horizontal->GetFixedHeight();
  // If padding and bars exceed the control, the rectangle becomes empty instead of inverted.
  text_rect_.right = std::max(text_rect_.right, text_rect_.left);
  text_rect_.bottom = std::max(text_rect_.bottom, text_rect_.top);
  if (host_) {
    host_->SetClientRect(text_rect_);
    SettleVerticalBar(had_range);
  }
  PlaceScrollBars();
  for (int i = 0; i < GetCount(); ++i) {
    Control* child = GetItemAt(static_cast<size_t>(i));
    if (!child->IsVisible()) continue;
    if (child->IsFloat())
      Layout::PlaceFloatChild(child, GetPos(true));
    else
      child->SetPos(text_rect_);
  }
}

// Needs a host. Gives the height the text takes when wrapped at `width`, without changing the
// layout in use.
LONG RichEdit::NaturalHeight(LONG width) {
  LONG height = 0;
  SIZE extent{-1, -1};
  HDC dc = window_ ? window_->GetPaintDC() : nullptr;
  host_->GetTextServices()->TxGetNaturalSize(DVASPECT_CONTENT, dc, nullptr, nullptr,
                                             TXTNS_FITTOCONTENT, &extent, &width, &height);
  return height;
}

// The text services may ask for a bar while the text is laid out narrower for it, and find that
// the text, once narrower, needs it after all: the latch keeps such a bar until the full width
// fits again.
void RichEdit::SettleVerticalBar(bool had_range) {
  ScrollBar* vertical = VerticalScrollBar();
  // Nothing to settle if there was no bar before, or if the services keep it active without the
  // latch.
  if (!vertical || !had_range || (IsActive(vertical) && !vertical_bar_latch_)) return;
  // had_range means SetPos narrowed the text for the bar, so adding its width restores the full
  // width. With a height of 100, a text needing 120 at that width latches the bar, and one needing
  // 90 releases it.
  const LONG width = text_rect_.right - text_rect_.left + vertical->GetFixedWidth();
  if (NaturalHeight(width) > text_rect_.bottom - text_rect_.top) {
    vertical->SetScrollPos(0);
    vertical_bar_latch_ = true;
  } else if (vertical_bar_latch_) {
    vertical->Withdraw();
    vertical_bar_latch_ = false;
  }
}

void RichEdit::PlaceScrollBars() {
  ScrollBar* vertical = VerticalScrollBar();
  // The bars fill the strips that SetPos cut from the text, just outside its right and bottom
  // edges.
  if (IsActive(vertical))
    vertical->SetPos(RECT{text_rect_.right, text_rect_.top,
                          text_rect_.right + vertical->GetFixedWidth(), text_rect_.bottom});
  ScrollBar* horizontal = HorizontalScrollBar();
  if (IsActive(horizontal))
    horizontal->SetPos(RECT{text_rect_.left, text_rect_.bottom, text_rect_.right,
                            text_rect_.bottom + horizontal->GetFixedHeight()});
}

void RichEdit::SetScrollPosition(int32_t x, int32_t y) {
  ScrollBar* vertical = VerticalScrollBar();
  ScrollBar* horizontal = HorizontalScrollBar();
  // The bar may settle on another position than the one requested, so the positions before and
  // after are compared, and the services are told only of a real move.
  const SIZE before = ScrollPosition();
  if (IsActive(vertical)) {
    vertical->SetScrollPos(y);
    vertical->SetPos(vertical->GetPos());
  }
  if (IsActive(horizontal)) {
    horizontal->SetScrollPos(x);
    horizontal->SetPos(horizontal->GetPos());
  }
  const SIZE after = ScrollPosition();
  if (after.cy != before.cy) {
    TxSendMessage(WM_VSCROLL, ThumbPosition(after.cy), 0, nullptr);
    // Plain text scrolls by whole lines: the bar keeps the position asked for, not the line's.
    if (!rich_ && after.cy > before.cy && IsActive(vertical) && vertical->GetScrollPos() < y) {
      // For example, if 25 was asked for and the services moved the bar back to 16, it is set to
      // 25 again.
      vertical->SetScrollPos(y);
      vertical->SetPos(vertical->GetPos());
    }
  }
  if (after.cx != before.cx) TxSendMessage(WM_HSCROLL, ThumbPosition(after.cx), 0, nullptr);
}

void RichEdit::Paint(HDC dc, const RECT& dirty) {
  RECT area{};
  RECT pos = GetPos(true);
  if (!IntersectRect(&area, &dirty, &pos)) return;
  // The order sets what covers what: background and state image, text, caret, children, and the
  // scroll bars on top.
  Control::Paint(dc, dirty);
  if (host_ && !IsRectEmpty(&text_rect_)) {
    RECT bounds = host_->GetAlignedClientRect();
    RECT update = dirty;
    host_->GetTextServices()->TxDraw(DVASPECT_CONTENT, 0, nullptr, nullptr, dc, nullptr, &bounds,
                                     nullptr, &update, nullptr, 0, 0);
    // The text can shrink without a call to SetPos, the place where the latch is released. Once it
    // fits beside the latched bar, a new layout is requested to settle it.
    if (vertical_bar_latch_ &&
        NaturalHeight(text_rect_.right - text_rect_.left) <= text_rect_.bottom - text_rect_.top)
      Rearrange();
  }
  DrawCaret(dc);
  PaintChildren(dc, dirty);
  for (ScrollBar* bar : {VerticalScrollBar(), HorizontalScrollBar()}) {
    if (!bar || !bar->IsVisible()) continue;
    RECT bar_pos = bar->GetPos();
    if (IntersectRect(&area, &dirty, &bar_pos)) bar->AlphaPaint(dc, dirty);
  }
}

void RichEdit::PaintChildren(HDC dc, const RECT& dirty) {
  for (int i = 0; i < GetCount(); ++i) {
    Control* child = GetItemAt(static_cast<size_t>(i));
    if (!child->IsVisible()) continue;
    // One scope per child, so a clip ends before the next child is painted. Floating children may
    // cover the padding; the others stay within the text.
    ClipScope clip;
    clip.ClipRect(dc, child->IsFloat() ? GetPos(true) : text_rect_, true);
    child->AlphaPaint(dc, dirty);
  }
}

void RichEdit::DrawCaret(HDC dc) {
  // A windowless control has no system caret, so it is painted here, at least one pixel wide.
  if (!caret_shown_ || composing_ || !IsFocused()) return;
  RECT line{caret_x_, caret_y_, caret_x_ + (caret_width_ < 1 ? 1 : caret_width_),
            caret_y_ + caret_height_};
  RenderHelpers::FillColor(dc, line, kCaretArgb, 255);
}

void RichEdit::PaintStateImage(HDC dc) {
  // A read-only text shows neither a state image nor the prompt.
  if (read_only_) return;
  if (IsFocused() && !focused_image_.image_string.empty())
    DrawImage(dc, focused_image_);
  else
    Control::PaintStateImage(dc);
  if (prompt_text_.empty() || !host_) return;
  // Asking for the length is enough to see whether the text is empty, and it spares copying the
  // text on each paint.
  GETTEXTLENGTHEX request{GTL_DEFAULT, CP_UNICODE};
  LRESULT length = 0;
  TxSendMessage(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&request), 0, &length);
  if (length != 0) return;
  RenderHelpers::DrawText(dc, host_->GetAlignedClientRect(), prompt_text_,
                          GlobalRegistry::GetTextColor(prompt_color_), font_, kPromptStyle, 255,
                          false);
}

// These commands go straight to the services, which work out the step themselves; without a host
// they do nothing.
void RichEdit::ScrollPageUp() { TxSendMessage(WM_VSCROLL, SB_PAGEUP, 0, nullptr); }
void RichEdit::ScrollPageDown() { TxSendMessage(WM_VSCROLL, SB_PAGEDOWN, 0, nullptr); }
void RichEdit::ScrollToTop() { TxSendMessage(WM_VSCROLL, SB_TOP, 0, nullptr); }
void RichEdit::ScrollLineLeft() { TxSendMessage(WM_HSCROLL, SB_LINELEFT, 0, nullptr); }
void RichEdit::ScrollLineRight() { TxSendMessage(WM_HSCROLL, SB_LINERIGHT, 0, nullptr); }
void RichEdit::ScrollPageLeft() { TxSendMessage(WM_HSCROLL, SB_PAGELEFT, 0, nullptr); }
void RichEdit::ScrollPageRight() { TxSendMessage(WM_HSCROLL, SB_PAGERIGHT, 0, nullptr); }
void RichEdit::ScrollToLeft() { TxSendMessage(WM_HSCROLL, SB_LEFT, 0, nullptr); }
void RichEdit::ScrollToRight() { TxSendMessage(WM_HSCROLL, SB_RIGHT, 0, nullptr); }

UI_MARKUP_CONTROL(RichEdit, new RichEdit())

}  // namespace ui
