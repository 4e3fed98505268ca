// Frames of the windows that are not message-only: their place on the screen, visibility, front
// buffer and stacking, and the Win32 calls that read or change them.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "window_system.h"
#include "winshim/gdi_surface.h"

namespace winshim {
namespace internal {
namespace {

// Keeps where each framed window lies, its front buffer, its visibility and the order in which
// windows overlap. The Win32 calls find a frame through FrameOf, and changes of position or size
// run through SetFrameRect, which updates the frame, then the backend's window, and only then
// sends messages. A message handler may destroy the window, so IsWindow is asked again before work
// goes on. The mutex guards the stacking list alone and is not held across backend calls or
// messages.
std::mutex g_stack_mutex;
// Bottom to top.
std::vector<HWND>& Stack() {
  // Allocated once and not destroyed, so the list stays usable while other statics are torn down
  // at exit.
  static auto* stack = new std::vector<HWND>();
  return *stack;
}

SurfacePtr NewFrontBuffer(int width, int height) {
  return SurfacePtr(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1), std::max(height, 1)));
}

// The window's frame when it is a live window with one, else null.
std::shared_ptr<WindowFrame> FrameOf(HWND hwnd, std::shared_ptr<WindowRecord>* record = nullptr) {
  auto window = FindWindow(hwnd);
  // A message-only window has a record but no frame, so it fails with the same error as a dead
  // handle.
  if (!window || !window->frame) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Written only on success. The caller's reference keeps the record alive even when a message it
  // sends destroys the window.
  if (record) *record = window;
  return window->frame;
}

bool Contains(const RECT& rect, POINT point) {
  // The right and bottom edges are outside: a rect from 0 to 10 holds 9 but not 10, so windows
  // side by side do not both claim a pixel.
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
         point.y < rect.bottom;
}

// SW_SHOWNA is left out, which is how SetWindowPos shows a window without moving the focus.
bool ShowActivates(int command) {
  return command == SW_SHOWNORMAL || command == SW_SHOW || command == SW_SHOWMAXIMIZED ||
         command == SW_RESTORE;
}

}  // namespace

int FrameWidth(const WindowFrame& frame) { return frame.rect.right - frame.rect.left; }
int FrameHeight(const WindowFrame& frame) { return frame.rect.bottom - frame.rect.top; }
bool FrameHasPicture(const WindowFrame& frame) { return !frame.layered || frame.picture_given; }

void AttachFrame(WindowRecord& window, int x, int y, int width, int height, const char16_t* title) {
  auto frame = std::make_shared<WindowFrame>();
  // A negative size becomes an empty rect here, while the front buffer still gets at least one
  // pixel.
  frame->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  frame->layered = (window.ex_style & WS_EX_LAYERED) != 0;
  frame->popup = (window.style & WS_POPUP) != 0;
  frame->front = NewFrontBuffer(width, height);
  frame->dc = CreateDCForSurface(frame->front.get());
  frame->update.reset(cairo_region_create());
  if (title) frame->title = title;
  // The frame must hang on the record before CreateNative, which reads the rect and style flags
  // from it.
  window.frame = frame;
  Backend().CreateNative(window);
  if (!frame->title.empty()) Backend().SetTitle(window);
  std::lock_guard<std::mutex> lock(g_stack_mutex);
  // A new window goes on top while still hidden; FrameHoldsPoint passes over it until it is shown.
  Stack().push_back(window.hwnd);
}

void DetachFrame(WindowRecord& window) {
  if (!window.frame) return;
  // The native window goes first, while the frame still holds the handle the backend needs.
  Backend().DestroyNative(window);
  DeleteDC(window.frame->dc);
  window.frame->dc = nullptr;
  std::lock_guard<std::mutex> lock(g_stack_mutex);
  auto& stack = Stack();
  stack.erase(std::remove(stack.begin(), stack.end(), window.hwnd), stack.end());
}

void SetFrameRect(HWND hwnd, const RECT& rect, WPARAM size_type, bool state_changed) {
  std::shared_ptr<WindowRecord> window;
  auto frame = FrameOf(hwnd, &window);
  if (!frame) return;
  RECT old = frame->rect;
  // Stored before the backend call and the messages, because MoveNative and any handler read the
  // rect from the frame.
  frame->rect = rect;
  int width = FrameWidth(*frame);
  int height = FrameHeight(*frame);
  bool resized = width != old.right - old.left || height != old.bottom - old.top;
  bool moved = rect.left != old.left || rect.top != old.top;
  if (resized) {
    // The old picture stays in the top-left corner until the window paints again.
    SurfacePtr front = NewFrontBuffer(width, height);
    CairoPtr cr(cairo_create(front.get()));
    cairo_set_source_surface(cr.get(), frame->front.get(), 0, 0);
    // SOURCE copies the pixels with their alpha instead of blending them.
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr.get());
    cr.reset();
    frame->front = std::move(front);
    // The DC object stays the same and only its surface is swapped, so an HDC already handed out
    // draws on the new buffer.
    frame->dc->surface.reset(cairo_surface_reference(frame->front.get()));
  }
  if (std::memcmp(&old, &rect, sizeof(RECT)) != 0) Backend().MoveNative(*window);
  // Going from (10,10,110,60) to (20,10,120,60) keeps the size at 100x50, so WM_MOVE is sent and,
  // without state_changed, no WM_SIZE.
  if (moved) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
  // The WM_MOVE handler may have destroyed the window. Minimising passes an unchanged rect and
  // relies on state_changed to get its WM_SIZE.
  if (!IsWindow(hwnd) || (!resized && !state_changed)) return;
  SendMessageW(hwnd, WM_SIZE, size_type,
               size_type == SIZE_MINIMIZED ? 0 : MAKELPARAM(width, height));
  if (IsWindow(hwnd) && resized && !frame->layered)
    AddUpdateRegion(*window, RECT{0, 0, width, height});
}

bool FrameHoldsPoint(const WindowFrame& frame, POINT screen) {
  if (!frame.visible || frame.minimized || !FrameHasPicture(frame) || !Contains(frame.rect, screen))
    return false;
  // The shape is in client coordinates: for a window at (100,100), screen point (103,105) is
  // looked up at (3,5).
  return !frame.shape || cairo_region_contains_point(frame.shape.get(), screen.x - frame.rect.left,
                                                     screen.y - frame.rect.top);
}

HWND WindowAtPoint(POINT screen) {
  std::vector<HWND> stack;
  {
    // Searching a copy keeps the lock off the window lookups that follow.
    std::lock_guard<std::mutex> lock(g_stack_mutex);
    stack = Stack();
  }
  DWORD thread = GetCurrentThreadId();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    auto window = FindWindow(*it);
    // Frames belong to their owner thread, so those of other threads are not read.
    if (!window || !window->frame || window->tid != thread) continue;
    if (FrameHoldsPoint(*window->frame, screen)) return *it;
  }
  return nullptr;
}

void RaiseFrame(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_stack_mutex);
  auto& stack = Stack();
  auto it = std::find(stack.begin(), stack.end(), hwnd);
  if (it == stack.end()) return;
  stack.erase(it);
  stack.push_back(hwnd);
}

}  // namespace internal
}  // namespace winshim

using winshim::internal::FrameOf;
using winshim::internal::SetFrameRect;
using winshim::internal::WindowRecord;

BOOL ShowWindow(HWND hwnd, int command) {
  std::shared_ptr<WindowRecord> window;
  auto frame = FrameOf(hwnd, &window);
  if (!frame) return FALSE;
  bool was_visible = frame->visible;
  // ShowWindowState calls back here with SW_SHOW or SW_SHOWNA, which it declines itself, so the
  // recursion stops there.
  if (command != SW_HIDE && winshim::internal::ShowWindowState(hwnd, command)) return was_visible;
  bool show = command != SW_HIDE;
  if (show != was_visible) {
    SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (!IsWindow(hwnd)) return was_visible;
    // Set before ShowNative, since the X11 backend gives the focus only to a frame marked visible.
    frame->visible = show;
    winshim::internal::Backend().ShowNative(*window, show);
    if (show) winshim::internal::RaiseFrame(hwnd);
    // A window shown for the first time has never been painted.
    if (show && !frame->ever_shown && !frame->layered)
      winshim::internal::AddUpdateRegion(*window, RECT{0, 0, winshim::internal::FrameWidth(*frame),
                                                       winshim::internal::FrameHeight(*frame)});
    if (show) frame->ever_shown = true;
  }
  if (show && winshim::internal::ShowActivates(command)) SetFocus(hwnd);
  if (!show && GetFocus() == hwnd) SetFocus(nullptr);
  return was_visible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  auto window = winshim::internal::FindWindow(hwnd);
  return window && window->frame && window->frame->visible;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int width, int height, UINT flags) {
  auto frame = FrameOf(hwnd);
  if (!frame) return FALSE;
  RECT rect = frame->rect;
  if (!(flags & SWP_NOMOVE)) {
    // The far edges shift by the distance from the old corner, so they come before left and top
    // are overwritten: 10..110 moved to 30 gives 30..130.
    rect.right += x - rect.left;
    rect.bottom += y - rect.top;
    rect.left = x;
    rect.top = y;
  }
  if (!(flags & SWP_NOSIZE)) {
    // Measured from the corner after any move above.
    rect.right = rect.left + std::max(width, 0);
    rect.bottom = rect.top + std::max(height, 0);
  }
  SetFrameRect(hwnd, rect);
  if (flags & SWP_SHOWWINDOW)
    ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  else if (flags & SWP_HIDEWINDOW)
    ShowWindow(hwnd, SW_HIDE);
  // FALSE when a handler destroyed the window on the way.
  return IsWindow(hwnd);
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  auto frame = FrameOf(hwnd);
  if (!frame || !rect) return FALSE;
  *rect = frame->rect;
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  auto frame = FrameOf(hwnd);
  if (!frame || !rect) return FALSE;
  *rect = RECT{0, 0, winshim::internal::FrameWidth(*frame), winshim::internal::FrameHeight(*frame)};
  return TRUE;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  std::shared_ptr<WindowRecord> window;
  auto frame = FrameOf(hwnd, &window);
  if (!frame) return FALSE;
  frame->title = text ? text : u"";
  winshim::internal::Backend().SetTitle(*window);
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
  auto frame = FrameOf(hwnd);
  if (!frame || !point) return FALSE;
  // The client area is the whole window, so the rect's corner is the only offset.
  point->x -= frame->rect.left;
  point->y -= frame->rect.top;
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  auto frame = FrameOf(hwnd);
  if (!frame || !point) return FALSE;
  point->x += frame->rect.left;
  point->y += frame->rect.top;
  return TRUE;
}

HWND GetParent(HWND hwnd) {
  auto window = winshim::internal::FindWindow(hwnd);
  if (!window || window->parent == HWND_MESSAGE) return nullptr;
  return window->parent;
}

HWND GetWindow(HWND hwnd, UINT command) {
  auto window = winshim::internal::FindWindow(hwnd);
  if (!window || command != GW_OWNER) return nullptr;
  // A child's parent is not an owner, and HWND_MESSAGE only marks message-only windows.
  if ((window->style & WS_CHILD) || window->parent == HWND_MESSAGE) return nullptr;
  return window->parent;
}

int GetSystemMetrics(int index) {
  RECT screen = winshim::internal::Backend().Screen();
  if (index == SM_CXSCREEN) return screen.right - screen.left;
  if (index == SM_CYSCREEN) return screen.bottom - screen.top;
  return 0;
}
