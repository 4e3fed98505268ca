// The engine's keyboard, mouse, scrolling and timer messages.
#include <algorithm>
#include <cstring>
#include <string>

#include "textservices/text_services.h"

namespace winshim {
namespace textservices {
namespace {

// Repeats while a drag selection is held outside the text, scrolling toward the pointer.
constexpr UINT kDragScrollTimer = 1;
constexpr UINT kDragScrollMilliseconds = 100;

// GetKeyState sets the high bit of its SHORT while a key is held, which makes the value negative.
// It reports the key's state as of the message being handled, so Shift and Ctrl match the
// keystroke rather than the moment of the call.
bool KeyDown(int key) { return GetKeyState(key) < 0; }

void PutClipboardText(const std::u16string& text) {
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  // CF_UNICODETEXT must end in a NUL, so the size counts one more unit: "ab" takes 3 units, 6
  // bytes.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  if (auto* data = static_cast<char16_t*>(GlobalLock(block))) {
    std::memcpy(data, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    GlobalUnlock(block);
    // Once SetClipboardData succeeds the system owns the block and it must not be freed here; only
    // a refused block is still ours.
    if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
  }
  CloseClipboard();
}

// Yields an empty string when the clipboard can't be opened or holds no Unicode text. The block
// belongs to the clipboard, so it is copied before CloseClipboard and never freed.
std::u16string ClipboardText() {
  std::u16string text;
  if (!OpenClipboard(nullptr)) return text;
  HANDLE block = GetClipboardData(CF_UNICODETEXT);
  if (const auto* data = static_cast<const char16_t*>(block ? GlobalLock(block) : nullptr)) {
    // Up to the first NUL within the block.
    std::size_t units = GlobalSize(block) / sizeof(char16_t);
    text.assign(data, std::find(data, data + units, u'\0'));
    GlobalUnlock(block);
  }
  CloseClipboard();
  return text;
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

// Steps back one character, not one UTF-16 unit, so the caret can't land inside a surrogate pair.
// With u"a" followed by a pair, 3 goes to 1, and 1 goes to 0.
int TextServices::PreviousPosition(int pos) const {
  const std::u16string& text = document_.Text();
  if (pos <= 0) return 0;
  --pos;
  if (pos > 0 && IsLowSurrogate(text[pos]) && IsHighSurrogate(text[pos - 1])) --pos;
  return pos;
}

// The forward counterpart: in the same text 1 goes to 3. Positions at or past the end give the
// document's length.
int TextServices::NextPosition(int pos) const {
  const std::u16string& text = document_.Text();
  if (pos >= document_.Length()) return document_.Length();
  ++pos;
  if (pos < document_.Length() && IsLowSurrogate(text[pos]) && IsHighSurrogate(text[pos - 1]))
    ++pos;
  return pos;
}

// Ctrl+Left: to the start of this word, or of the previous one.
int TextServices::WordStart(int pos) const {
  while (pos > 0 && !document_.IsWordUnit(pos - 1)) --pos;
  while (pos > 0 && document_.IsWordUnit(pos - 1)) --pos;
  return pos;
}

// Ctrl+Right: past this word and the blanks after it.
int TextServices::WordEnd(int pos) const {
  int length = document_.Length();
  while (pos < length && document_.IsWordUnit(pos)) ++pos;
  while (pos < length && !document_.IsWordUnit(pos) && document_.Text()[pos] != kParagraphEnd)
    ++pos;
  if (pos < length && pos == 0) ++pos;
  return pos;
}

// Extending keeps the anchor and moves only the active end: from anchor 2 and active 5, going to 7
// selects 2 to 7. Otherwise both ends become 7 and the selection collapses.
void TextServices::MoveCaret(int pos, bool extend) {
  SetSelection(extend ? anchor_ : pos, pos, Origin::kUser);
}

void TextServices::Copy() {
  // A password's text never leaves the field.
  if (Has(TXTBIT_USEPASSWORD) || anchor_ == active_) return;
  PutClipboardText(document_.Slice(SelectionStart(), SelectionEnd()));
}

void TextServices::Paste() {
  std::u16string text = ClipboardText();
  // An empty clipboard leaves the selection as it was instead of deleting it.
  if (!text.empty()) Replace(SelectionStart(), SelectionEnd(), text, Origin::kUser);
}

HRESULT TextServices::OnChar(char16_t unit) {
  if (unit == u'\b') {
    if (Has(TXTBIT_READONLY)) return S_OK;
    // Backspace removes a selection whole; with none, it removes the character before the caret,
    // both halves of a surrogate pair included.
    if (anchor_ != active_)
      Replace(SelectionStart(), SelectionEnd(), u"", Origin::kUser);
    else if (active_ > 0)
      Replace(PreviousPosition(active_), active_, u"", Origin::kUser);
    return S_OK;
  }
  if (unit == u'\r' || unit == u'\n') {
    // A single-line field swallows Enter: S_OK with no change to the text.
    if (!Has(TXTBIT_MULTILINE)) return S_OK;
    unit = kParagraphEnd;
  } else if (unit < 0x20 && unit != u'\t') {
    return S_OK;  // control characters of Ctrl+letter keys, handled as keys
  }
  std::u16string text(1, unit);
  Replace(SelectionStart(), SelectionEnd(), text, Origin::kUser);
  return S_OK;
}

HRESULT TextServices::OnKeyDown(int key) {
  bool shift = KeyDown(VK_SHIFT);
  bool control = KeyDown(VK_CONTROL);
  EnsureLayout();
  int pos = active_;
  switch (key) {
    case VK_LEFT:
      // A plain arrow with a selection only collapses it to the edge on that side: with 2 to 6
      // selected, Left goes to 2 and Right to 6. With Shift or Ctrl the move starts from the
      // active end instead.
      if (anchor_ != active_ && !shift && !control)
        MoveCaret(SelectionStart(), false);
      else
        MoveCaret(control ? WordStart(pos) : PreviousPosition(pos), shift);
      goal_x_ = -1;
      return S_OK;
    case VK_RIGHT:
      if (anchor_ != active_ && !shift && !control)
        MoveCaret(SelectionEnd(), false);
      else
        MoveCaret(control ? WordEnd(pos) : NextPosition(pos), shift);
      goal_x_ = -1;
      return S_OK;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
      CaretPlace caret = layout_.Caret(pos);
      // The first vertical move records the caret's x, and later ones reuse it, so passing through
      // a short line doesn't lose the column. Horizontal moves and clicks reset it to -1.
      if (goal_x_ < 0) goal_x_ = caret.x;
      int goal = goal_x_;
      int lines = key == VK_UP ? -1 : key == VK_DOWN ? 1 : 0;
      if (lines == 0) {
        // Whole lines only: a view of 100 with a caret height of 18 gives 5 lines and a scroll of
        // 90. Both max calls guard against a zero height and a view shorter than a line.
        int page_lines = std::max(1, ViewHeight() / std::max(1, caret.height));
        lines = key == VK_PRIOR ? -page_lines : page_lines;
        int page = page_lines * std::max(1, caret.height);
        ScrollTo(scroll_x_, scroll_y_ + (key == VK_PRIOR ? -page : page));
      }
      MoveCaret(layout_.MoveByLines(pos, goal, lines), shift);
      // Stored back from the local, so the column holds for the next key whatever the selection
      // change did to goal_x_.
      goal_x_ = goal;
      return S_OK;
    }
    case VK_HOME:
      MoveCaret(control ? 0 : layout_.LineStart(pos), shift);
      goal_x_ = -1;
      return S_OK;
    case VK_END:
      MoveCaret(control ? document_.Length() : layout_.LineEnd(pos), shift);
      goal_x_ = -1;
      return S_OK;
    case VK_DELETE:
      if (shift) {
        Copy();
        if (!Has(TXTBIT_USEPASSWORD)) Replace(SelectionStart(), SelectionEnd(), u"", Origin::kUser);
      } else if (anchor_ != active_) {
        Replace(SelectionStart(), SelectionEnd(), u"", Origin::kUser);
      } else if (active_ < document_.Length()) {
        Replace(active_, NextPosition(active_), u"", Origin::kUser);
      }
      return S_OK;
    case VK_INSERT:
      if (control) Copy();
      if (shift) Paste();
      return S_OK;
    default:
      break;
  }
  if (!control) return S_FALSE;
  // Letter keys arrive as their uppercase ASCII codes, whatever the Shift state.
  switch (key) {
    case 'A':
      SetSelection(0, document_.Length(), Origin::kProgram);
      return S_OK;
    case 'C':
      Copy();
      return S_OK;
    case 'X':
      // A password field skips the cut entirely, since Copy would refuse and the text would be
      // deleted without reaching the clipboard.
      if (!Has(TXTBIT_USEPASSWORD) && !Has(TXTBIT_READONLY) && anchor_ != active_) {
        Copy();
        Replace(SelectionStart(), SelectionEnd(), u"", Origin::kUser);
      }
      return S_OK;
    case 'V':
      Paste();
      return S_OK;
    default:
      return S_FALSE;
  }
}

HRESULT TextServices::OnMouse(UINT message, WPARAM wparam, LPARAM lparam) {
  POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  switch (message) {
    case WM_LBUTTONDOWN: {
      if (!focused_) host_->TxSetFocus();
      int pos = HitTest(point);
      MoveCaret(pos, (wparam & MK_SHIFT) != 0);
      goal_x_ = -1;
      dragging_ = true;
      drag_point_ = point;
      // Capture keeps moves and the button release coming while the pointer is outside the window.
      host_->TxSetCapture(TRUE);
      return S_OK;
    }
    case WM_MOUSEMOVE: {
      if (!dragging_) return S_OK;
      drag_point_ = point;
      MoveCaret(HitTest(point), true);
      // The right and bottom edges count as outside: with client_.right at 100, x = 99 is inside
      // and 100 is not.
      bool outside = point.y < client_.top || point.y >= client_.bottom || point.x < client_.left ||
                     point.x >= client_.right;
      if (outside && !drag_timer_) {
        // The flag records whether the host really started the timer; after a failure the next
        // outside move tries again.
        drag_timer_ = host_->TxSetTimer(kDragScrollTimer, kDragScrollMilliseconds) != FALSE;
      } else if (!outside && drag_timer_) {
        drag_timer_ = false;
        host_->TxKillTimer(kDragScrollTimer);
      }
      return S_OK;
    }
    case WM_LBUTTONUP:
      if (!dragging_) return S_OK;
      // Cleared before calling the host, which may call back into the engine synchronously.
      dragging_ = false;
      host_->TxSetCapture(FALSE);
      if (drag_timer_) {
        drag_timer_ = false;
        host_->TxKillTimer(kDragScrollTimer);
      }
      return S_OK;
    case WM_LBUTTONDBLCLK: {
      int pos = HitTest(point);
      int start = pos, end = pos;
      // A hit just after a word still selects it: in "one two", position 3 gives 0 to 3. Away from
      // words a single character is selected, and at a paragraph end nothing is.
      if (document_.IsWordUnit(pos) || (pos > 0 && document_.IsWordUnit(pos - 1))) {
        while (start > 0 && document_.IsWordUnit(start - 1)) --start;
        while (end < document_.Length() && document_.IsWordUnit(end)) ++end;
      } else if (pos < document_.Length() && document_.Text()[pos] != kParagraphEnd) {
        end = NextPosition(pos);
      }
      SetSelection(start, end, Origin::kUser);
      return S_OK;
    }
    default:
      return S_FALSE;
  }
}

HRESULT TextServices::OnTimer(UINT_PTR id) {
  if (id != kDragScrollTimer || !dragging_) return S_FALSE;
  EnsureLayout();
  int line = std::max(1, layout_.Caret(active_).height);
  int dy = drag_point_.y < client_.top ? -line : drag_point_.y >= client_.bottom ? line : 0;
  int dx = drag_point_.x < client_.left ? -line : drag_point_.x >= client_.right ? line : 0;
  ScrollTo(scroll_x_ + dx, scroll_y_ + dy);
  // Hit-tested after the scroll: the pointer hasn't moved, but different text now lies under it,
  // so the selection grows with each tick.
  MoveCaret(HitTest(drag_point_), true);
  return S_OK;
}

HRESULT TextServices::OnScroll(int bar, int code, int thumb) {
  EnsureLayout();
  bool vertical = bar == SB_VERT;
  int position = vertical ? scroll_y_ : scroll_x_;
  int view = vertical ? ViewHeight() : ViewWidth();
  int line = std::max(1, layout_.Caret(0).height);
  int content = vertical ? layout_.Height() : layout_.Width() + 1;
  switch (code) {
    case SB_LINEUP:
      position -= line;
      break;
    case SB_LINEDOWN:
      position += line;
      break;
    case SB_PAGEUP:
      // A page is at least one line, so a view shorter than a line still scrolls.
      position -= std::max(line, view);
      break;
    case SB_PAGEDOWN:
      position += std::max(line, view);
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      // Read as 16 unsigned bits, so a position of 40000 that arrives sign-extended as -25536 is
      // restored.
      position = static_cast<unsigned short>(thumb);
      break;
    case SB_TOP:
      position = 0;
      break;
    case SB_BOTTOM:
      position = content;
      break;
    default:
      return S_OK;
  }
  // No range check has been made by now: a line up of 18 from position 5 passes -13 to ScrollTo.
  if (vertical)
    ScrollTo(scroll_x_, position);
  else
    ScrollTo(position, scroll_y_);
  return S_OK;
}

}  // namespace textservices
}  // namespace winshim
