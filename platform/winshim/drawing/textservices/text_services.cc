/*
 * Runs a windowless text control for a host that owns the window, the caret, the scroll bars and
 * the device context. Messages and host calls end in an edit of document_, which is then reported
 * to layout_, or in a move of the selection. EnsureLayout brings layout_ in line with the text and
 * the host's properties and clamps the scroll offsets, so it has to run before a position is read
 * or drawn. After a change the code reports scroll bars, caret and repaint to the host, and sends
 * notifications last. The host may call back from inside these calls, which is why the scroll bar
 * report guards against entering itself.
 */
#include "textservices/text_services.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "common/fixed_field.h"
#include "common/utf.h"
#include "gdi/gdi_objects.h"
#include "textservices/rtf_reader.h"

namespace winshim {
namespace textservices {
namespace {

// Shown for each character of a password when the host gives no character of its own, so a
// password field never shows its text.
constexpr char16_t kDefaultPasswordChar = u'\u2022';
// The most a stream may bring in; more is cut off with an error.
constexpr size_t kMaxStreamBytes = 16u << 20;
constexpr LONG kStreamChunk = 4096;
// These two codes share EDITSTREAM::dwError with whatever error the host's own callback returns.
constexpr DWORD kStreamTooLong = 1;
constexpr DWORD kStreamUnreadable = 2;
// Bounds on what the host may ask for, so pixel and twip sums stay far from overflowing: a view
// a million pixels across, characters of 1638 points (RTF's own largest size).
constexpr LONG kMaxViewPixels = 1 << 20;
constexpr LONG kMaxHeightTwips = 32760;

// The host's client rectangle within a range where every sum of coordinates fits an int.
RECT BoundedRect(const RECT& rect) {
  // Two clamped edges differ by at most 2 * 16,777,216 = 33,554,432, which leaves ample room for
  // adding scroll offsets in an int.
  constexpr LONG kLimit = 1 << 24;
  return RECT{std::clamp<LONG>(rect.left, -kLimit, kLimit),
              std::clamp<LONG>(rect.top, -kLimit, kLimit),
              std::clamp<LONG>(rect.right, -kLimit, kLimit),
              std::clamp<LONG>(rect.bottom, -kLimit, kLimit)};
}

// COLORREF keeps red in its low byte, ARGB keeps blue there, so the outer bytes change places and
// alpha becomes opaque: 0x00332211 gives 0xFF112233.
std::uint32_t ArgbOf(COLORREF color) {
  return 0xFF000000u | ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

}  // namespace

// The host is called back from inside this constructor, so it must be ready to answer property
// queries before CreateTextServices returns.
TextServices::TextServices(ITextHost* host) : host_(host) { ReadHostProperties(); }

TextServices::~TextServices() = default;

HRESULT TextServices::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ITextServices) {
    *object = static_cast<ITextServices*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG TextServices::AddRef() { return ++references_; }

// The count is copied to a local because the member is gone once the object has deleted itself.
ULONG TextServices::Release() {
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// ---- Host properties and layout ---------------------------------------------------------------

void TextServices::ReadHostProperties() {
  // The host's answers land in locals first, so a call that writes nothing leaves the default
  // given here. Only the values are stored; nothing is laid out until EnsureLayout compares the
  // new settings with the old.
  DWORD bits = 0;
  host_->TxGetPropertyBits(0xFFFFFFFF, &bits);
  property_bits_ = bits;
  DWORD scroll_bars = 0;
  host_->TxGetScrollBars(&scroll_bars);
  scroll_bars_ = scroll_bars;
  DWORD max_length = 0;
  // Unlike the values above, the length limit, and the client rectangle below, keep their earlier
  // value when the host does not answer S_OK.
  if (host_->TxGetMaxLength(&max_length) == S_OK) max_length_ = max_length;
  WCHAR password = 0;
  host_->TxGetPasswordChar(&password);
  password_char_ = password;
  TXTBACKSTYLE back = TXTBACK_OPAQUE;
  host_->TxGetBackStyle(&back);
  back_style_ = back;
  RECT client{};
  if (host_->TxGetClientRect(&client) == S_OK) client_ = BoundedRect(client);

  // Built afresh on each read, so an attribute the host no longer marks as valid in dwMask falls
  // back to its default instead of lingering from the last read.
  BaseFormat base;
  const CHARFORMAT2W* format = nullptr;
  bool auto_color = true;
  if (host_->TxGetCharFormat(&format) == S_OK && format != nullptr) {
    // A face that does not end inside its field is not taken cut: the default face stays.
    if (format->dwMask & CFM_FACE) {
      if (std::optional<std::u16string> face = common::ReadFixedField(format->szFaceName)) {
        base.face = std::move(*face);
      }
    }
    if ((format->dwMask & CFM_SIZE) && format->yHeight > 0)
      base.height_twips = std::min(format->yHeight, kMaxHeightTwips);
    base.bold = (format->dwMask & CFM_BOLD) && (format->dwEffects & CFE_BOLD);
    base.italic = (format->dwMask & CFM_ITALIC) && (format->dwEffects & CFE_ITALIC);
    base.underline = (format->dwMask & CFM_UNDERLINE) && (format->dwEffects & CFE_UNDERLINE);
    // The host's colour counts only when the mask marks it valid and the automatic colour effect
    // is off; otherwise the system's window text colour replaces it below.
    auto_color = !(format->dwMask & CFM_COLOR) || (format->dwEffects & CFE_AUTOCOLOR);
    base.color = format->crTextColor;
  }
  if (auto_color) base.color = host_->TxGetSysColor(COLOR_WINDOWTEXT);
  base_ = base;

  const PARAFORMAT2* paragraph = nullptr;
  base_alignment_ = Alignment::kLeft;
  tab_pixels_ = 48;
  if (host_->TxGetParaFormat(&paragraph) == S_OK && paragraph != nullptr) {
    if (paragraph->wAlignment == PFA_CENTER) base_alignment_ = Alignment::kCenter;
    if (paragraph->wAlignment == PFA_RIGHT) base_alignment_ = Alignment::kRight;
    // Only the first tab stop is read, and it becomes the spacing of all stops: 720 twips at 96
    // dpi give 720 * 96 / 1440 = 48 pixels. The product is taken in 64 bits so a huge stop cannot
    // overflow before the clamp, and the lower bound of 1 keeps a tiny one from becoming zero.
    if (paragraph->cTabCount > 0 && paragraph->rgxTabs[0] > 0)
      tab_pixels_ = static_cast<int>(std::clamp<std::int64_t>(
          std::int64_t{paragraph->rgxTabs[0]} * GetDeviceCaps(nullptr, LOGPIXELSX) / 1440, 1,
          kMaxViewPixels));
  }
}

// The subtraction is done in 64 bits, and a rectangle whose right edge lies left of its left edge
// counts as width 0, so callers never see a negative size.
int TextServices::ViewWidth() const {
  return static_cast<int>(
      std::clamp<std::int64_t>(std::int64_t{client_.right} - client_.left, 0, kMaxViewPixels));
}

int TextServices::ViewHeight() const {
  return static_cast<int>(
      std::clamp<std::int64_t>(std::int64_t{client_.bottom} - client_.top, 0, kMaxViewPixels));
}

// Gathers everything the layout depends on into one comparable value. Configure does nothing when
// it equals the value already applied, so this can be built on every EnsureLayout at little cost;
// a new property that affects layout has to pass through here to cause a new layout.
LayoutSettings TextServices::CurrentSettings() const {
  LayoutSettings settings;
  settings.rich = Has(TXTBIT_RICHTEXT);
  bool wrap = Has(TXTBIT_MULTILINE) && Has(TXTBIT_WORDWRAP);
  // A view of no width yet (its host places it later) shows nothing: its text is laid out in one
  // pass, unwrapped, not a letter to a line (100,000 lines for a long agreement).
  settings.wrap_width = wrap && ViewWidth() > 0 ? ViewWidth() : -1;
  settings.view_width = std::max(0, ViewWidth());
  if (Has(TXTBIT_USEPASSWORD))
    settings.mask = password_char_ != 0 ? password_char_ : kDefaultPasswordChar;
  settings.base = base_;
  settings.base_alignment = base_alignment_;
  settings.tab_pixels = tab_pixels_;
  settings.dpi = GetDeviceCaps(nullptr, LOGPIXELSY) > 0 ? GetDeviceCaps(nullptr, LOGPIXELSY) : 96;
  return settings;
}

// Cheap when nothing changed, so callers use it freely. The offsets are clamped here because any
// change of text or view can shrink the range: with text 500 high in a view of 200 the largest
// offset is 300, and if the text drops to 250 an offset of 300 becomes 50. The extra pixel of
// width leaves room for the caret after the last character.
void TextServices::EnsureLayout() {
  layout_.Configure(CurrentSettings());
  layout_.Update(document_);
  int max_x = std::max(0, layout_.Width() + 1 - ViewWidth());
  int max_y = std::max(0, layout_.Height() - ViewHeight());
  scroll_x_ = std::clamp(scroll_x_, 0, max_x);
  scroll_y_ = std::clamp(scroll_y_, 0, max_y);
}

HRESULT TextServices::OnTxPropertyBitsChange(DWORD /*mask*/, DWORD /*bits*/) {
  // Every change reads all of the host's properties again: they are few and cheap, and a change
  // of one (the client rectangle) may come from the host's answer to another.
  bool was_multiline = Has(TXTBIT_MULTILINE);
  // The old multiline bit had to be saved before this call overwrites it.
  ReadHostProperties();
  if (was_multiline && !Has(TXTBIT_MULTILINE)) {
    std::u16string first_line = SingleLine(document_.Text());
    // SingleLine returns a prefix of the text, so equal sizes mean equal text and no edit is
    // needed. The edit counts as the program's, so a read-only control is cut to its first line as
    // well.
    if (first_line.size() != document_.Text().size())
      Replace(0, document_.Length(), first_line, Origin::kProgram);
  }
  EnsureLayout();
  ReportScrollBars();
  UpdateCaret();
  Invalidate();
  return S_OK;
}

// The rectangle passed in wins over the one the host reports, so it is stored after the host's
// properties are read and before the layout uses it.
HRESULT TextServices::OnTxInPlaceActivate(const RECT* client) {
  in_place_active_ = true;
  ReadHostProperties();
  if (client != nullptr) client_ = BoundedRect(*client);
  EnsureLayout();
  ReportScrollBars();
  return S_OK;
}

// Capture and timer are given back only when they are held, so a second call asks nothing more of
// the host.
HRESULT TextServices::OnTxInPlaceDeactivate() {
  in_place_active_ = false;
  if (dragging_) {
    dragging_ = false;
    host_->TxSetCapture(FALSE);
  }
  if (drag_timer_) {
    drag_timer_ = false;
    host_->TxKillTimer(1);
  }
  return S_OK;
}

// ---- Text and selection ---------------------------------------------------------------------

std::u16string TextServices::SingleLine(std::u16string_view text) const {
  if (Has(TXTBIT_MULTILINE)) return std::u16string(text);
  // Without the multiline bit the text stops at its first CR, LF or vertical tab: "ab", CR, "cd"
  // gives "ab", and text that begins with a break gives nothing.
  size_t end = text.find_first_of(u"\r\n\v");
  return std::u16string(text.substr(0, end == std::u16string_view::npos ? text.size() : end));
}

// Every plain text edit passes through here. Only a user's edit is held to the read-only bit and
// the length limit; the program's edits skip both. False means the document was left as it was. On
// success the selection collapses to the end of the inserted text. The range must lie within the
// document with start <= end.
bool TextServices::Replace(int start, int end, std::u16string_view text, Origin origin) {
  std::u16string insert = NormalizeParagraphEnds(SingleLine(text));
  insert.erase(std::remove(insert.begin(), insert.end(), u'\0'), insert.end());
  if (origin == Origin::kUser) {
    if (Has(TXTBIT_READONLY)) return false;
    // Units about to be replaced count as free: with a limit of 10, a length of 9 and 2 units
    // selected, the room is 10 - (9 - 2) = 3. Five typed units then raise EN_MAXTEXT and are cut
    // to the first three.
    long room = static_cast<long>(max_length_) - (document_.Length() - (end - start));
    if (static_cast<long>(insert.size()) > room) {
      Notify(EN_MAXTEXT, nullptr);
      if (room <= 0) return false;
      insert.resize(room);
      // Never keep half of a surrogate pair.
      if (!insert.empty() && insert.back() >= 0xD800 && insert.back() <= 0xDBFF) insert.pop_back();
      // Dropping half a pair can leave nothing to insert. With an empty range that is no edit at
      // all; with a selection the edit still goes ahead and deletes it.
      if (insert.empty() && start == end) return false;
    }
  }
  // Asked before the replacement, while the units around `start` that decide the style are still
  // there.
  StyleIndex style = document_.StyleForInsertion(start);
  // The document changes before the layout hears of it, because OnReplace splits the new text into
  // paragraphs. It also shifts all later pieces by inserted minus removed, so both counts must
  // match what the document really did.
  document_.Replace(start, end, insert, style);
  layout_.OnReplace(document_, start, end - start, static_cast<int>(insert.size()));
  int caret = start + static_cast<int>(insert.size());
  anchor_ = active_ = caret;
  AfterTextChange(origin);
  return true;
}

// The styled counterpart of Replace, for rich text; it has no user checks and always counts as the
// program's edit.
void TextServices::ReplaceStyled(int start, int end, const StyledText& text) {
  const StyledText* insert = &text;
  StyledText first_line;
  if (!Has(TXTBIT_MULTILINE)) {
    // The kept text is a prefix, so the first styles still match it unit for unit. The style table
    // is copied along because the styles are indexes into it.
    first_line.text = SingleLine(text.text);
    first_line.table = text.table;
    first_line.styles.assign(text.styles.begin(), text.styles.begin() + first_line.text.size());
    insert = &first_line;
  }
  int inserted = static_cast<int>(insert->text.size());
  document_.Replace(start, end, *insert);
  layout_.OnReplace(document_, start, end - start, inserted);
  anchor_ = active_ = start + inserted;
  AfterTextChange(Origin::kProgram);
}

void TextServices::AfterTextChange(Origin origin) {
  goal_x_ = -1;
  // Layout comes first because scrolling, the bars and the caret all read positions from it. The
  // notifications come last, so a host that queries the control from inside one finds text, layout
  // and selection in agreement.
  EnsureLayout();
  if (origin == Origin::kUser) ScrollCaretIntoView();
  ReportScrollBars();
  UpdateCaret();
  Invalidate();
  if (event_mask_ & ENM_CHANGE) Notify(EN_CHANGE, nullptr);
  // The size asked for is that of the laid out text, whatever the size of the view.
  if (event_mask_ & ENM_REQUESTRESIZE) {
    REQRESIZE request{};
    request.rc = RECT{0, 0, layout_.Width(), layout_.Height()};
    Notify(EN_REQUESTRESIZE, &request);
  }
}

// Both ends are clamped to the text, and `anchor` may lie after `active`, which is the end that
// carries the caret. Setting the selection it already has returns early, without repaint or
// notification.
void TextServices::SetSelection(int anchor, int active, Origin origin) {
  int length = document_.Length();
  anchor = std::clamp(anchor, 0, length);
  active = std::clamp(active, 0, length);
  if (anchor == anchor_ && active == active_) return;
  bool had_selection = anchor_ != active_;
  anchor_ = anchor;
  active_ = active;
  EnsureLayout();
  if (origin == Origin::kUser) ScrollCaretIntoView();
  UpdateCaret();
  // A caret that merely moves is the host's to redraw; the text needs painting again only if a
  // highlight disappears or appears.
  if (had_selection || anchor_ != active_) Invalidate();
  if (event_mask_ & ENM_SELCHANGE) {
    SELCHANGE change{};
    change.chrg = CHARRANGE{SelectionStart(), SelectionEnd()};
    // One selected unit gives SEL_TEXT, while a range such as [3, 5) also carries SEL_MULTICHAR.
    change.seltyp = anchor_ == active_                      ? SEL_EMPTY
                    : SelectionEnd() - SelectionStart() > 1 ? SEL_TEXT | SEL_MULTICHAR
                                                            : SEL_TEXT;
    Notify(EN_SELCHANGE, &change);
  }
}

// Null clears the text. Replace leaves the caret at the end of the new text, so it is moved back
// to the start, and since a program's selection does not scroll, the view is sent to the top
// separately.
HRESULT TextServices::TxSetText(LPCWSTR text) {
  std::u16string_view view = text != nullptr ? std::u16string_view(text) : std::u16string_view();
  Replace(0, document_.Length(), view, Origin::kProgram);
  SetSelection(0, 0, Origin::kProgram);
  ScrollTo(0, 0);
  return S_OK;
}

// ---- Messages -------------------------------------------------------------------------------

HRESULT TextServices::TxSendMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  // Callers may pass no result, so the handlers can write through the pointer without checking.
  // S_FALSE tells the host that a message was not handled here.
  LRESULT ignored = 0;
  if (result == nullptr) result = &ignored;
  *result = 0;
  switch (message) {
    case EM_GETTEXTLENGTHEX:
      return OnGetTextLength(reinterpret_cast<const GETTEXTLENGTHEX*>(wparam), result);
    case EM_GETTEXTEX:
      return OnGetText(reinterpret_cast<const GETTEXTEX*>(wparam), lparam, result);
    case EM_EXGETSEL: {
      auto* range = reinterpret_cast<CHARRANGE*>(lparam);
      if (range == nullptr) return E_INVALIDARG;
      *range = CHARRANGE{SelectionStart(), SelectionEnd()};
      return S_OK;
    }
    // A negative end stands for the end of the text, so {0, -1} selects everything.
    case EM_EXSETSEL: {
      auto* range = reinterpret_cast<const CHARRANGE*>(lparam);
      if (range == nullptr) return E_INVALIDARG;
      int length = document_.Length();
      if (range->cpMin < 0) {
        SetSelection(active_, active_, Origin::kProgram);  // deselects, the caret stays
      } else if (range->cpMax < 0) {
        SetSelection(range->cpMin, length, Origin::kProgram);
      } else {
        SetSelection(range->cpMin, range->cpMax, Origin::kProgram);
      }
      *result = SelectionEnd();
      return S_OK;
    }
    case EM_REPLACESEL: {
      auto* text = reinterpret_cast<LPCWSTR>(lparam);
      Replace(SelectionStart(), SelectionEnd(), text != nullptr ? text : u"", Origin::kProgram);
      return S_OK;
    }
    case EM_GETSELTEXT: {
      auto* buffer = reinterpret_cast<WCHAR*>(lparam);
      if (buffer == nullptr) return E_INVALIDARG;
      std::u16string selected = document_.Slice(SelectionStart(), SelectionEnd());
      std::copy(selected.begin(), selected.end(), buffer);
      buffer[selected.size()] = 0;
      *result = static_cast<LRESULT>(selected.size());
      return S_OK;
    }
    // The mask decides which of the change, resize and selection notifications are sent; the old
    // mask is returned so a caller can restore it.
    case EM_SETEVENTMASK:
      *result = event_mask_;
      event_mask_ = static_cast<DWORD>(lparam);
      return S_OK;
    case EM_GETEVENTMASK:
      *result = event_mask_;
      return S_OK;
    case EM_SETLANGOPTIONS:
      return S_OK;
    case EM_STREAMIN:
      return OnStreamIn(wparam, reinterpret_cast<EDITSTREAM*>(lparam), result);
    case WM_SETFOCUS:
      focused_ = true;
      // No caret has this height, so UpdateCaret is sure to create the caret again instead of
      // assuming the one from before the focus was lost still exists.
      caret_height_ = -1;
      UpdateCaret();
      Invalidate();
      return S_OK;
    case WM_KILLFOCUS:
      focused_ = false;
      host_->TxShowCaret(FALSE);
      Invalidate();
      return S_OK;
    case WM_CHAR:
    case WM_IME_CHAR:
      return OnChar(static_cast<char16_t>(wparam));
    case WM_KEYDOWN:
      return OnKeyDown(static_cast<int>(wparam));
    case WM_SETCURSOR:
      host_->TxSetCursor(LoadCursorW(nullptr, IDC_IBEAM), TRUE);
      return S_OK;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
      return OnMouse(message, wparam, lparam);
    case WM_VSCROLL:
      return OnScroll(SB_VERT, LOWORD(wparam), static_cast<short>(HIWORD(wparam)));
    case WM_HSCROLL:
      return OnScroll(SB_HORZ, LOWORD(wparam), static_cast<short>(HIWORD(wparam)));
    case WM_TIMER:
      return OnTimer(wparam);
    default:
      return S_FALSE;
  }
}

// Counts UTF-16 units, or bytes when UTF-8 is asked for, without the terminator, for which a
// caller must add room. A paragraph end is stored as one CR, so GTL_USECRLF adds one for each:
// "a", CR, "b" counts 3, or 4 with the flag.
HRESULT TextServices::OnGetTextLength(const GETTEXTLENGTHEX* request, LRESULT* result) {
  DWORD flags = request != nullptr ? request->flags : GTL_DEFAULT;
  const std::u16string& text = document_.Text();
  LRESULT length = static_cast<LRESULT>(text.size());
  if (flags & GTL_USECRLF) length += std::count(text.begin(), text.end(), kParagraphEnd);
  if (request != nullptr && request->codepage == CP_UTF8) {
    std::string utf8;
    // Converted as OnGetText converts it, lone surrogates included, so the length matches what
    // that call writes.
    common::Utf16ToUtf8(text.data(), text.size(), common::LoneSurrogate::kReplace, &utf8);
    length = static_cast<LRESULT>(utf8.size());
    if (flags & GTL_USECRLF) length += std::count(text.begin(), text.end(), kParagraphEnd);
  }
  *result = length;
  return S_OK;
}

HRESULT TextServices::OnGetText(const GETTEXTEX* request, LPARAM buffer, LRESULT* result) {
  if (request == nullptr || buffer == 0) return E_INVALIDARG;
  std::u16string text = (request->flags & GT_SELECTION)
                            ? document_.Slice(SelectionStart(), SelectionEnd())
                            : document_.Text();
  if (request->flags & GT_USECRLF) {
    std::u16string crlf;
    for (char16_t unit : text) {
      crlf.push_back(unit);
      if (unit == kParagraphEnd) crlf.push_back(u'\n');
    }
    text.swap(crlf);
  }
  if (request->codepage == CP_UTF8) {
    // One byte is kept for the terminator, and with a size of 0 the subtraction below would wrap
    // round to a huge count.
    if (request->cb == 0) return E_INVALIDARG;
    std::string utf8;
    common::Utf16ToUtf8(text.data(), text.size(), common::LoneSurrogate::kReplace, &utf8);
    size_t count = std::min<size_t>(utf8.size(), request->cb - 1);
    auto* out = reinterpret_cast<char*>(buffer);
    std::memcpy(out, utf8.data(), count);
    out[count] = 0;
    *result = static_cast<LRESULT>(count);
    return S_OK;
  }
  // The size is in bytes also for UTF-16: 10 bytes hold 5 units, that is 4 of text and the
  // terminator. Longer text is cut, and the result is the count written without the terminator.
  size_t room = request->cb / sizeof(WCHAR);
  if (room == 0) return E_INVALIDARG;
  size_t count = std::min(text.size(), room - 1);
  auto* out = reinterpret_cast<WCHAR*>(buffer);
  std::copy(text.begin(), text.begin() + count, out);
  out[count] = 0;
  *result = static_cast<LRESULT>(count);
  return S_OK;
}

// The stream is collected whole before the document is touched. Failures are reported in dwError
// while the return value stays S_OK, and what arrived before a failure is still inserted, except
// when RTF fails and yields no text: then the document stays unchanged.
HRESULT TextServices::OnStreamIn(WPARAM format, EDITSTREAM* stream, LRESULT* result) {
  if (stream == nullptr || stream->pfnCallback == nullptr) return E_INVALIDARG;
  stream->dwError = 0;
  std::string bytes;
  BYTE chunk[kStreamChunk];
  for (;;) {
    LONG given = 0;
    DWORD error = stream->pfnCallback(stream->dwCookie, chunk, kStreamChunk, &given);
    if (error != 0) {
      stream->dwError = error;
      break;
    }
    if (given <= 0) break;
    // A callback that claims more than the buffer holds must not make the append read past the
    // chunk.
    given = std::min(given, kStreamChunk);
    // The chunk that would cross the limit is dropped whole, not in part.
    if (bytes.size() + given > kMaxStreamBytes) {
      stream->dwError = kStreamTooLong;
      break;
    }
    bytes.append(reinterpret_cast<const char*>(chunk), given);
  }
  bool selection = (format & SFF_SELECTION) != 0;
  int start = selection ? SelectionStart() : 0;
  int end = selection ? SelectionEnd() : document_.Length();
  // The units outside the replaced range. Taken from the final length they give the units
  // inserted: 10 units with 4 replaced leave 6, and a final length of 9 means 3 came in, after any
  // cut to a single line.
  int length_before = document_.Length() - (end - start);
  if (format & SF_RTF) {
    RtfReadResult read = ReadRtf(bytes);
    // An error from reading the stream came first and is kept; a parse error may be no more than
    // its consequence.
    if (!read.error.empty() && stream->dwError == 0) stream->dwError = kStreamUnreadable;
    if (read.text.text.empty() && !read.error.empty()) {
      *result = 0;
      return S_OK;
    }
    // Without the rich text bit only the characters of the RTF are kept, and they take the style
    // found at the insertion point.
    if (Has(TXTBIT_RICHTEXT)) {
      ReplaceStyled(start, end, read.text);
    } else {
      Replace(start, end, read.text.text, Origin::kProgram);
    }
  } else {
    std::u16string text;
    if (format & SF_UNICODE) {
      // Pairs are read low byte first, so 41 00 gives "A", and an odd last byte is dropped. The
      // casts to BYTE keep bytes from 0x80 up from being sign-extended into the other half.
      for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<BYTE>(bytes[i]) |
                                             (static_cast<BYTE>(bytes[i + 1]) << 8)));
    } else {
      common::Utf8ToUtf16(bytes.data(), bytes.size(), common::IllFormedUtf8::kReplaceMaximalSubpart,
                          &text);
    }
    Replace(start, end, text, Origin::kProgram);
  }
  // A whole new text starts with the caret at its beginning, as in TxSetText; text streamed over
  // the selection leaves the caret behind it.
  if (!selection) SetSelection(0, 0, Origin::kProgram);
  *result = document_.Length() - length_before;
  return S_OK;
}

// ---- Drawing and measuring ------------------------------------------------------------------

HRESULT TextServices::TxDraw(DWORD draw_aspect, LONG, void*, void*, HDC hdc_draw, HDC,
                             const RECT* bounds, const RECT*, RECT* update, BOOL (*)(DWORD), DWORD,
                             LONG) {
  if (draw_aspect != DVASPECT_CONTENT || hdc_draw == nullptr) return E_INVALIDARG;
  EnsureLayout();
  // The given bounds decide only where the text is placed and cut off; its lines were wrapped for
  // the client rectangle.
  RECT area = BoundedRect(bounds != nullptr ? *bounds : client_);
  internal::CairoPtr cr = internal::BeginDrawing(hdc_draw);
  if (!cr) return E_FAIL;
  cairo_t* c = cr.get();
  if (IsRectEmpty(&area)) return S_OK;
  RECT clip = area;
  if (update != nullptr) {
    RECT bounded_update = BoundedRect(*update);
    if (!IntersectRect(&clip, &area, &bounded_update)) return S_OK;
  }
  cairo_rectangle(c, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
  cairo_clip(c);
  if (back_style_ == TXTBACK_OPAQUE) {
    std::uint32_t argb = ArgbOf(host_->TxGetSysColor(COLOR_WINDOW));
    cairo_set_source_rgb(c, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                         (argb & 0xFF) / 255.0);
    cairo_paint(c);
  }
  TextLayout::Selection selection;
  // Without focus the highlight stays visible unless the host asks for it to be hidden.
  bool show_selection = focused_ || !Has(TXTBIT_HIDESELECTION);
  if (show_selection && anchor_ != active_) {
    selection.start = SelectionStart();
    selection.end = SelectionEnd();
    selection.argb = ArgbOf(host_->TxGetSysColor(COLOR_HIGHLIGHT));
  }
  // The clip is turned into layout rows so that Draw can skip lines outside it: with the area's
  // top at 100, a clip from 120 to 150 and a scroll offset of 30, rows 50 to 80 are drawn.
  int top = clip.top - area.top + scroll_y_;
  int bottom = clip.bottom - area.top + scroll_y_;
  layout_.Draw(c, area.left - scroll_x_, area.top - scroll_y_, top, bottom, selection);
  // Cairo may hold drawing back, so the surface is flushed before anything else reads its pixels.
  cairo_surface_flush(cairo_get_target(c));
  return S_OK;
}

HRESULT TextServices::TxGetNaturalSize(DWORD draw_aspect, HDC, HDC, void*, DWORD mode, const SIZE*,
                                       LONG* width, LONG* height) {
  if (draw_aspect != DVASPECT_CONTENT || width == nullptr || height == nullptr) return E_INVALIDARG;
  if (mode != TXTNS_FITTOCONTENT) return E_INVALIDARG;
  LayoutSettings settings = CurrentSettings();
  // The width is input as well as output: it is the width to wrap at, and 0 measures the text
  // unwrapped.
  LONG asked = std::clamp<LONG>(*width, 0, kMaxViewPixels);
  bool wrap = Has(TXTBIT_MULTILINE) && Has(TXTBIT_WORDWRAP) && asked > 0;
  settings.wrap_width = wrap ? asked : -1;
  settings.view_width = asked;
  // Brings layout_ up to date so the comparison below is with current settings and its size can be
  // used directly.
  EnsureLayout();
  if (settings == layout_.Settings()) {
    *width = layout_.Width() + 1;
    *height = layout_.Height();
    return S_OK;
  }
  // A different width is measured in a layout of its own, so the one on screen keeps its lines and
  // scroll range.
  TextLayout measure;
  measure.Configure(settings);
  measure.Update(document_);
  *width = measure.Width() + 1;  // room for the caret after the last character
  *height = measure.Height();
  return S_OK;
}

HRESULT TextServices::OnTxSetCursor(DWORD, LONG, void*, void*, HDC, HDC, const RECT*, INT, INT) {
  host_->TxSetCursor(LoadCursorW(nullptr, IDC_IBEAM), TRUE);
  return S_OK;
}

// ---- View -----------------------------------------------------------------------------------

int TextServices::HitTest(POINT window_point) {
  // From window to layout coordinates: with the client's left edge at 10 and a scroll offset of
  // 40, x = 15 is layout x 45. UpdateCaret makes the reverse step.
  EnsureLayout();
  return layout_.HitTest(window_point.x - client_.left + scroll_x_,
                         window_point.y - client_.top + scroll_y_);
}

void TextServices::ScrollTo(int x, int y) {
  int old_x = scroll_x_, old_y = scroll_y_;
  scroll_x_ = x;
  scroll_y_ = y;
  EnsureLayout();  // clamps
  // Compared after the clamp, so scrolling on at the end of the text reports and repaints nothing.
  if (scroll_x_ == old_x && scroll_y_ == old_y) return;
  ReportScrollBars();
  UpdateCaret();
  Invalidate();
}

void TextServices::ScrollCaretIntoView() {
  // Reads the layout as it stands, so the caller must have brought it up to date.
  CaretPlace caret = layout_.Caret(active_);
  int x = scroll_x_, y = scroll_y_;
  if (caret.y < y) y = caret.y;
  // Scrolls no further than needed: in a view 100 high at offset 0, a caret at 110 with height 16
  // moves the offset to 110 + 16 - 100 = 26.
  if (caret.y + caret.height > y + ViewHeight()) y = caret.y + caret.height - ViewHeight();
  if (caret.x < x) x = caret.x;
  if (caret.x + 1 > x + ViewWidth()) x = caret.x + 1 - ViewWidth();
  ScrollTo(x, y);
}

// Tells the host only what differs from the last report. Once the sizes settle no calls are made,
// so a host that lays itself out on each call is not set off again.
void TextServices::ReportBar(int bar, int content, int view, int position, BarReport* reported) {
  bool fits = content <= view;
  if (content != reported->content || view != reported->view) {
    reported->content = content;
    reported->view = view;
    host_->TxSetScrollRange(bar, 0, content, TRUE);
  }
  if (static_cast<int>(fits) != reported->fits) {
    reported->fits = fits;
    // With ES_DISABLENOSCROLL a bar that is not needed stays visible but disabled; without it the
    // bar is hidden.
    if (fits && (scroll_bars_ & ES_DISABLENOSCROLL)) {
      host_->TxEnableScrollBar(bar, ESB_DISABLE_BOTH);
    } else if (fits) {
      host_->TxShowScrollBar(bar, FALSE);
    } else {
      host_->TxShowScrollBar(bar, TRUE);
      host_->TxEnableScrollBar(bar, ESB_ENABLE_BOTH);
    }
  }
  if (position != reported->position) {
    reported->position = position;
    host_->TxSetScrollPos(bar, position, TRUE);
  }
}

void TextServices::ReportScrollBars() {
  // The host may lay itself out again while it takes a report, and tell us of a new client
  // rectangle from there: that report is made after this one, not inside it.
  if (reporting_) {
    report_again_ = true;
    return;
  }
  reporting_ = true;
  // Showing a bar can narrow the view, which rewraps the text and can change whether the bar is
  // needed. The fixed number of passes ends this even with a host that never settles.
  for (int pass = 0; pass < 4; ++pass) {
    // Cleared before the host is called, so that only a request made during this pass leads to
    // another one.
    report_again_ = false;
    EnsureLayout();
    if (scroll_bars_ & WS_VSCROLL)
      ReportBar(SB_VERT, layout_.Height(), ViewHeight(), scroll_y_, &reported_[SB_VERT]);
    if (scroll_bars_ & WS_HSCROLL)
      ReportBar(SB_HORZ, layout_.Width() + 1, ViewWidth(), scroll_x_, &reported_[SB_HORZ]);
    if (!report_again_) break;
  }
  reporting_ = false;
}

void TextServices::UpdateCaret() {
  if (!focused_) return;
  EnsureLayout();
  CaretPlace caret = layout_.Caret(active_);
  // The caret is created again only when the line height changes; otherwise it is just moved.
  if (caret.height != caret_height_) {
    caret_height_ = caret.height;
    host_->TxCreateCaret(nullptr, 1, caret.height);
  }
  host_->TxSetCaretPos(client_.left + caret.x - scroll_x_, client_.top + caret.y - scroll_y_);
  // A selection is shown by its highlight alone, so the caret is hidden while there is one.
  host_->TxShowCaret(anchor_ == active_ ? TRUE : FALSE);
}

void TextServices::Invalidate() {
  host_->TxInvalidateRect(nullptr, FALSE);
  host_->TxViewChange(TRUE);
}

void TextServices::Notify(DWORD code, void* data) {
  if (data != nullptr) {
    // Any data passed here must begin with an NMHDR, as REQRESIZE and SELCHANGE do, because the
    // header is filled in through this cast.
    auto* header = static_cast<NMHDR*>(data);
    header->hwndFrom = nullptr;
    header->idFrom = 0;
    header->code = code;
  }
  host_->TxNotify(code, data);
}

}  // namespace textservices
}  // namespace winshim

HRESULT CreateTextServices(IUnknown* outer, ITextHost* host, IUnknown** unknown) {
  // The out pointer is cleared before the other arguments are checked, so a caller finds null
  // after any later failure. On success the pointer is handed over without an AddRef here, and the
  // caller gives it back with Release.
  if (unknown == nullptr) return E_POINTER;
  *unknown = nullptr;
  if (outer != nullptr) return E_INVALIDARG;  // no aggregation
  if (host == nullptr) return E_INVALIDARG;
  auto* services = new (std::nothrow) winshim::textservices::TextServices(host);
  if (services == nullptr) return E_OUTOFMEMORY;
  *unknown = services;
  return S_OK;
}
