// Moving and sizing windows with the pointer, as the window manager would: started by
// DefWindowProcW on a non-client press, driven by the translated pointer moves of either backend
// (under the capture, so X grabs the pointer), ended by the release of the left button.
#include <algorithm>

#include "window_system.h"

namespace winshim {
namespace internal {
namespace {

struct MoveSizeLoop {
  HWND hwnd = nullptr;
  LRESULT hit = HTNOWHERE;
  POINT start_pointer{0, 0};
  RECT start_rect{0, 0, 0, 0};
  POINT min_size{1, 1};
  POINT max_size{0x7FFF, 0x7FFF};
};

MoveSizeLoop& Loop() {
  static auto* loop = new MoveSizeLoop();
  return *loop;
}

bool Sizes(LRESULT hit) { return hit >= HTLEFT && hit <= HTBOTTOMRIGHT; }
bool MovesLeftEdge(LRESULT hit) { return hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT; }
bool MovesRightEdge(LRESULT hit) {
  return hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT;
}
bool MovesTopEdge(LRESULT hit) { return hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT; }
bool MovesBottomEdge(LRESULT hit) {
  return hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT;
}

// One edge pair: the moving edge follows the pointer, the length stays within the limits.
void MoveEdge(LONG* low, LONG* high, bool moves_low, bool moves_high, int delta, LONG min,
              LONG max) {
  if (moves_low) *low = std::clamp<LONG>(*low + delta, *high - max, *high - min);
  if (moves_high) *high = std::clamp<LONG>(*high + delta, *low + min, *low + max);
}

RECT LoopRect(const MoveSizeLoop& loop, POINT pointer) {
  int dx = pointer.x - loop.start_pointer.x;
  int dy = pointer.y - loop.start_pointer.y;
  RECT rect = loop.start_rect;
  if (loop.hit == HTCAPTION) {
    rect = RECT{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
    return rect;
  }
  MoveEdge(&rect.left, &rect.right, MovesLeftEdge(loop.hit), MovesRightEdge(loop.hit), dx,
           loop.min_size.x, loop.max_size.x);
  MoveEdge(&rect.top, &rect.bottom, MovesTopEdge(loop.hit), MovesBottomEdge(loop.hit), dy,
           loop.min_size.y, loop.max_size.y);
  return rect;
}

}  // namespace

void StartMoveSizeLoop(HWND hwnd, LRESULT hit, POINT pointer) {
  if (hit != HTCAPTION && !Sizes(hit)) return;
  // The press was released before its message came: there is nothing to drag.
  if (!Input().keys[VK_LBUTTON]) return;
  MoveSizeLoop loop;
  loop.hwnd = hwnd;
  loop.hit = hit;
  loop.start_pointer = pointer;
  if (!GetWindowRect(hwnd, &loop.start_rect)) return;
  if (Sizes(hit)) {
    RECT screen = Backend().Screen();
    MINMAXINFO limits{};
    limits.ptMaxSize = POINT{screen.right - screen.left, screen.bottom - screen.top};
    limits.ptMinTrackSize = POINT{1, 1};
    limits.ptMaxTrackSize = POINT{0x7FFF, 0x7FFF};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    if (!IsWindow(hwnd)) return;
    loop.min_size = POINT{std::max<LONG>(limits.ptMinTrackSize.x, 1),
                          std::max<LONG>(limits.ptMinTrackSize.y, 1)};
    loop.max_size = POINT{std::max(limits.ptMaxTrackSize.x, loop.min_size.x),
                          std::max(limits.ptMaxTrackSize.y, loop.min_size.y)};
  }
  Loop() = loop;
  SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  if (IsWindow(hwnd) && Loop().hwnd == hwnd) SetCapture(hwnd);
}

bool MoveSizeLoopTakesPointer(POINT pointer) {
  MoveSizeLoop& loop = Loop();
  if (!loop.hwnd) return false;
  SetFrameRect(loop.hwnd, LoopRect(loop, pointer));
  return true;
}

bool MoveSizeLoopTakesButton(int button, bool down) {
  MoveSizeLoop& loop = Loop();
  if (!loop.hwnd) return false;
  if (button == 1 && !down) {
    HWND hwnd = loop.hwnd;
    loop = MoveSizeLoop();
    if (GetCapture() == hwnd) ReleaseCapture();
    if (IsWindow(hwnd)) SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
  }
  return true;
}

void ForgetMoveSizeLoop(HWND hwnd) {
  if (Loop().hwnd == hwnd) Loop() = MoveSizeLoop();
}

}  // namespace internal
}  // namespace winshim
