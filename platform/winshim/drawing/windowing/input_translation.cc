// Input from a window system, headless or X, turned into window messages in Win32 order. Without
// capture every mouse event is hit-tested (WM_NCHITTEST, then WM_SETCURSOR) before its client or
// non-client message is queued; keys go to the focus window with their text for
// TranslateMessage. Leave and hover messages go into the input queue, so they keep their place
// among the moves that caused them.
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "window_system.h"

namespace winshim {
namespace internal {
namespace {

constexpr DWORD kDefaultHoverMs = 400;
constexpr DWORD kDoubleClickMs = 500;
// Half the 4x4 rectangle the pointer may move in for a double click or a hover.
constexpr int kRestSlack = 2;
constexpr int kWheelDelta = 120;

// NoteWindowSystemUse sets the used flag and the thread; MarkWindowSystemLost sets the lost flag.
// Polling, deadlines and the event descriptor are served only to the recorded thread.
std::atomic<bool> g_window_system_used{false};
std::atomic<DWORD> g_window_system_thread{0};
std::atomic<bool> g_window_system_lost{false};
// Stops PollWindowSystem from entering itself when a handler that runs during dispatch pumps
// messages again.
thread_local bool t_polling = false;

// The limit is inclusive on each axis: (10,10) and (12,8) are near, (10,10) and (13,10) are not.
bool Near(POINT a, POINT b) {
  return std::abs(a.x - b.x) <= kRestSlack && std::abs(a.y - b.y) <= kRestSlack;
}

LPARAM ClientPoint(HWND hwnd, POINT screen) {
  ScreenToClient(hwnd, &screen);
  return MAKELPARAM(screen.x, screen.y);
}

// Decides what a disabled window does not get. WM_MOUSELEAVE and WM_MOUSEHOVER lie outside these
// ranges, so tracking still ends properly there.
bool IsUserInput(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
         (message >= WM_NCMOUSEMOVE && message <= 0x00AD);
}

// Drops the message when the window is disabled for user input, is gone, or its queue has expired.
// The text travels beside the message for TranslateMessage to use.
void QueueInput(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                const std::u16string& text = std::u16string()) {
  if (IsUserInput(message) && !IsWindowEnabled(hwnd)) return;
  auto window = FindWindow(hwnd);
  auto queue = window ? window->queue.lock() : nullptr;
  if (!queue) return;
  MSG msg{hwnd, message, wparam, lparam, GetTickCount(), Input().cursor};
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->input.push_back(InputMessage{msg, text});
  }
  // Called after the lock is released, so the woken thread does not run straight into a held
  // mutex.
  queue->Wake();
}

// Leave and hover tracking end when the pointer is over another window.
void NoteWindowUnderPointer(HWND under) {
  InputState& input = Input();
  input.under = under;
  if (input.leave_tracked && input.leave_tracked != under) {
    HWND left = input.leave_tracked;
    // Cleared before queueing: one request gives one WM_MOUSELEAVE, and the window must call
    // TrackMouseEvent again for the next.
    input.leave_tracked = nullptr;
    QueueInput(left, WM_MOUSELEAVE, 0, 0);
  }
  if (input.hover_tracked && input.hover_tracked != under) input.hover_tracked = nullptr;
}

void NoteHoverMovement(HWND target, POINT screen) {
  InputState& input = Input();
  // Small movements keep the hover clock running. With the rest point at (100,100), a move to
  // (102,101) changes nothing, while (103,100) becomes the new rest point and restarts the clock.
  if (input.hover_tracked != target || Near(input.hover_rest, screen)) return;
  input.hover_rest = screen;
  input.hover_since_ns = NowNs();
}

// Sends the hit test and the cursor message; the hit code, or HTNOWHERE when the window went.
LRESULT HitTest(HWND target, POINT screen, UINT mouse_message) {
  LRESULT hit = SendMessageW(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
  // Both messages run the window's own code, which may destroy it, so the handle is checked after
  // each.
  if (!IsWindow(target)) return HTNOWHERE;
  SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
               MAKELPARAM(static_cast<int>(hit), static_cast<int>(mouse_message)));
  return IsWindow(target) ? hit : HTNOWHERE;
}

// A client mouse message, or its non-client twin when the hit test says so.
void QueueMouse(HWND target, UINT message, POINT screen, LRESULT hit, bool captured) {
  // Client messages carry key flags and client coordinates; non-client ones carry the hit code and
  // screen coordinates.
  if (captured || hit == HTCLIENT) {
    QueueInput(target, message, MouseKeyFlags(), ClientPoint(target, screen));
    return;
  }
  // The two message ranges run in parallel, so the offset is kept: WM_LBUTTONDOWN, 0x201, becomes
  // 0x201 - 0x200 + 0xA0 = 0xA1, WM_NCLBUTTONDOWN.
  QueueInput(target, message - WM_MOUSEMOVE + WM_NCMOUSEMOVE, static_cast<WPARAM>(hit),
             MAKELPARAM(screen.x, screen.y));
}

// Anything but 1 is taken as the right button; TranslateButton lets only 1 and 3 get here.
UINT ButtonMessage(int button, bool down) {
  if (button == 1) return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
  return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
}

// A press that repeats the last one (same window and button, within the time and the 4x4
// rectangle) is a double click for classes that ask for them.
bool IsDoubleClick(HWND target, int button, POINT screen) {
  InputState& input = Input();
  auto window = FindWindow(target);
  std::uint64_t now = NowNs();
  bool repeat = input.last_press == target && input.last_press_button == button &&
                Near(input.last_press_point, screen) &&
                now - input.last_press_ns <= std::uint64_t{kDoubleClickMs} * 1000000u;
  bool wanted = window && (window->class_style & CS_DBLCLKS);
  if (repeat && wanted) {
    // Forgetting the press makes a third quick click start afresh: down, double click, down.
    input.last_press = nullptr;
    return true;
  }
  input.last_press = target;
  input.last_press_button = button;
  input.last_press_point = screen;
  input.last_press_ns = now;
  return false;
}

void TranslateWheel(POINT screen, HWND under, int delta) {
  InputState& input = Input();
  HWND target = input.capture ? input.capture : under;
  if (!target) return;
  // The cast to WORD keeps a negative delta within its 16 bits: -120 becomes 0xFF88 in the high
  // word, above the key flags.
  WPARAM wparam = MouseKeyFlags() | (static_cast<WPARAM>(static_cast<WORD>(delta)) << 16);
  QueueInput(target, WM_MOUSEWHEEL, wparam, MAKELPARAM(screen.x, screen.y));
}

// The character a key gives when the window system gives no text.
std::u16string DefaultKeyText(int virtual_key) {
  const InputState& input = Input();
  switch (virtual_key) {
    case VK_BACK:
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_SPACE:
      // For these keys the virtual-key code equals the character code, as with VK_RETURN and 13.
      return std::u16string(1, static_cast<char16_t>(virtual_key));
    default:
      break;
  }
  if (virtual_key >= 'A' && virtual_key <= 'Z') {
    // Ctrl with a letter gives its control character: 'A' - '@' is 65 - 64 = 1.
    if (input.keys[VK_CONTROL]) return std::u16string(1, static_cast<char16_t>(virtual_key - '@'));
    bool upper = input.keys[VK_SHIFT];
    return std::u16string(1, static_cast<char16_t>(upper ? virtual_key : virtual_key + 32));
  }
  if (virtual_key >= '0' && virtual_key <= '9' && !input.keys[VK_CONTROL])
    return std::u16string(1, static_cast<char16_t>(virtual_key));
  return std::u16string();
}

}  // namespace

void TranslatePointerMove(POINT screen, HWND under) {
  InputState& input = Input();
  // Stored first, because QueueInput stamps each message with this position.
  input.cursor = screen;
  // While a move or size loop takes the pointer, no hit test is made and nothing is queued.
  if (MoveSizeLoopTakesPointer(screen)) return;
  // Comes before the hit test and the move, so the old window's WM_MOUSELEAVE is queued ahead of
  // the new window's WM_MOUSEMOVE.
  NoteWindowUnderPointer(under);
  bool captured = input.capture != nullptr;
  HWND target = captured ? input.capture : under;
  if (!target) return;
  LRESULT hit = captured ? HTCLIENT : HitTest(target, screen, WM_MOUSEMOVE);
  if (hit == HTNOWHERE) return;
  QueueMouse(target, WM_MOUSEMOVE, screen, hit, captured);
  NoteHoverMovement(target, screen);
}

// With no window under the pointer, a tracked window gets its leave message and hover tracking
// ends.
void TranslatePointerLeft(POINT screen) {
  Input().cursor = screen;
  NoteWindowUnderPointer(nullptr);
}

void TranslateButton(POINT screen, HWND under, int button, bool down) {
  InputState& input = Input();
  input.cursor = screen;
  if (button == 4 || button == 5) {
    // A wheel step is a press and a release of button 4 or 5; only the press counts, so each step
    // gives one message.
    if (down) TranslateWheel(screen, under, button == 4 ? kWheelDelta : -kWheelDelta);
    return;
  }
  if (button != 1 && button != 3) return;
  // Updated before any return below, so GetKeyState and MouseKeyFlags are right even when a move
  // or size loop takes the button.
  input.keys[button == 1 ? VK_LBUTTON : VK_RBUTTON] = down;
  if (MoveSizeLoopTakesButton(button, down)) return;
  NoteWindowUnderPointer(under);
  bool captured = input.capture != nullptr;
  HWND target = captured ? input.capture : under;
  if (!target) return;
  UINT message = ButtonMessage(button, down);
  // WM_LBUTTONDOWN 0x201 becomes 0x203 and WM_RBUTTONDOWN 0x204 becomes 0x206.
  if (down && IsDoubleClick(target, button, screen)) message += 2;  // the DBLCLK of the button
  LRESULT hit = HTCLIENT;
  if (!captured) {
    // Sent here and not through HitTest, because activation has to fall between the hit test and
    // WM_SETCURSOR. Each step can destroy the window, hence the repeated checks.
    hit = SendMessageW(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    if (!IsWindow(target)) return;
    // A press activates its top-level window before the press itself arrives.
    if (down && TopLevelOf(target) != input.active) SetFocus(TopLevelOf(target));
    if (!IsWindow(target)) return;
    SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                 MAKELPARAM(static_cast<int>(hit), static_cast<int>(message)));
    if (!IsWindow(target)) return;
  }
  QueueMouse(target, message, screen, hit, captured);
}

void TranslateKey(int virtual_key, bool down, const std::u16string& text) {
  if (virtual_key <= 0 || virtual_key > 255) return;
  InputState& input = Input();
  // Must be read before the next line overwrites the old state.
  bool repeat = down && input.keys[virtual_key];
  input.keys[virtual_key] = down;
  HWND target = input.focus;
  if (!target) return;
  // When Alt itself is released its entry is already false, so the second test is what makes that
  // release a WM_SYSKEYUP.
  bool system = input.keys[VK_MENU] || (!down && virtual_key == VK_MENU);
  UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  DWORD flags = 1;  // repeat count
  // Bit 30 says the key was down before, bit 31 that it is being released: a first press is
  // 0x00000001, a held repeat 0x40000001, a release 0xC0000001.
  if (repeat || !down) flags |= 1u << 30;
  if (!down) flags |= 1u << 31;
  std::u16string produced;
  if (down) produced = text.empty() ? DefaultKeyText(virtual_key) : text;
  QueueInput(target, message, static_cast<WPARAM>(virtual_key), static_cast<LPARAM>(flags),
             produced);
}

void TranslateCommittedText(const std::u16string& text) {
  HWND target = Input().focus;
  if (!target) return;
  // One WM_CHAR for each UTF-16 unit, so a character outside the basic plane arrives as two
  // messages, high surrogate first.
  for (char16_t unit : text) QueueInput(target, WM_CHAR, unit, 1);
}

void TranslateFocusLost() {
  InputState& input = Input();
  if (!input.focus && !input.active) return;
  SetFocus(nullptr);
}

// Clears each reference to the window, so later input is not sent to a dead handle. It sends no
// focus or capture messages itself.
void ForgetInputState(HWND hwnd) {
  InputState& input = Input();
  if (input.focus == hwnd) input.focus = nullptr;
  if (input.active == hwnd) input.active = nullptr;
  if (input.capture == hwnd) {
    input.capture = nullptr;
    if (auto* backend = BackendIfChosen()) backend->Capture(nullptr);
  }
  if (input.under == hwnd) input.under = nullptr;
  if (input.leave_tracked == hwnd) input.leave_tracked = nullptr;
  if (input.hover_tracked == hwnd) input.hover_tracked = nullptr;
  if (input.last_press == hwnd) input.last_press = nullptr;
  ForgetMoveSizeLoop(hwnd);
}

void NoteWindowSystemUse() {
  g_window_system_used = true;
  DWORD none = 0;
  // Succeeds only while the thread is still 0: the first caller becomes the window system's
  // thread, and later calls from others change nothing.
  g_window_system_thread.compare_exchange_strong(none, GetCurrentThreadId());
}

void PollWindowSystem() {
  if (!g_window_system_used.load() || t_polling) return;
  if (g_window_system_thread.load() != GetCurrentThreadId()) return;
  t_polling = true;
  if (auto* backend = BackendIfChosen()) {
    // DispatchEvents returning false means the connection is gone; once that is recorded, the
    // backend is not asked again.
    if (!g_window_system_lost.load() && !backend->DispatchEvents()) MarkWindowSystemLost();
  }
  InputState& input = Input();
  if (input.hover_tracked && NowNs() >= NextWindowSystemDeadline()) {
    HWND hovered = input.hover_tracked;
    // A hover is reported once; the window must ask again for another.
    input.hover_tracked = nullptr;
    QueueInput(hovered, WM_MOUSEHOVER, MouseKeyFlags(), ClientPoint(hovered, input.hover_rest));
  }
  t_polling = false;
}

// The time the pending hover falls due, or kNoDeadline when there is none or another thread asks.
std::uint64_t NextWindowSystemDeadline() {
  if (!g_window_system_used.load() || g_window_system_thread.load() != GetCurrentThreadId())
    return kNoDeadline;
  const InputState& input = Input();
  if (!input.hover_tracked) return kNoDeadline;
  // Widened to 64 bits before multiplying: 5000 ms is 5,000,000,000 ns, more than 32 bits hold.
  return input.hover_since_ns + std::uint64_t{input.hover_ms} * 1000000u;
}

int WindowSystemFd() {
  if (!g_window_system_used.load() || g_window_system_thread.load() != GetCurrentThreadId() ||
      g_window_system_lost.load())
    return -1;
  auto* backend = BackendIfChosen();
  return backend ? backend->EventFd() : -1;
}

// True only on the window system's own thread; other threads get false even after the loss.
bool WindowSystemLost() {
  return g_window_system_lost.load() && g_window_system_thread.load() == GetCurrentThreadId();
}

void MarkWindowSystemLost() {
  // The exchange lets only the first call go on, so a call made again from a handler during
  // DestroyWindow returns at once.
  if (g_window_system_lost.exchange(true)) return;
  // The windows cannot be shown any more: they are destroyed, so their owners hear of it.
  for (const auto& window : FramedWindowsOfThread(GetCurrentThreadId()))
    DestroyWindow(window->hwnd);
}

}  // namespace internal
}  // namespace winshim

using winshim::internal::Input;
using winshim::internal::InputState;

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
  if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  InputState& input = Input();
  // Handled before the window check, so a request can be cancelled even for a window that is
  // already gone. Only tracking held by the named window is cleared.
  if (track->dwFlags & TME_CANCEL) {
    if ((track->dwFlags & TME_LEAVE) && input.leave_tracked == track->hwndTrack)
      input.leave_tracked = nullptr;
    if ((track->dwFlags & TME_HOVER) && input.hover_tracked == track->hwndTrack)
      input.hover_tracked = nullptr;
    return TRUE;
  }
  if (!IsWindow(track->hwndTrack)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Records this thread if none is recorded yet; PollWindowSystem needs that to raise the hover.
  winshim::internal::NoteWindowSystemUse();
  bool over = input.under == track->hwndTrack;
  if (track->dwFlags & TME_LEAVE) {
    // If the pointer is already elsewhere there is no later exit to wait for, so the leave message
    // is queued at once.
    if (over)
      input.leave_tracked = track->hwndTrack;
    else
      winshim::internal::QueueInput(track->hwndTrack, WM_MOUSELEAVE, 0, 0);
  }
  // A hover is timed only while the pointer is over the window, starting now from the current
  // position.
  if ((track->dwFlags & TME_HOVER) && over) {
    input.hover_tracked = track->hwndTrack;
    input.hover_ms = track->dwHoverTime == HOVER_DEFAULT ? winshim::internal::kDefaultHoverMs
                                                         : track->dwHoverTime;
    input.hover_rest = input.cursor;
    input.hover_since_ns = winshim::internal::NowNs();
  }
  return TRUE;
}
