// Focus, activation, mouse capture, the key-state table and cursors of the stand-in. Focus and
// activation messages are sent synchronously, in the order Windows sends them.
#include <cstdint>

#include "window_system.h"

namespace winshim {
namespace internal {
namespace {

// LoadCursorW uses only the id; SetCursor uses the id to find the shape number it hands to the
// backend.
struct SystemCursor {
  std::uintptr_t id;
  int shape;  // the backend's shape number
};
// Arrow, I-beam and hand; their handles are the resource ids.
constexpr SystemCursor kSystemCursors[] = {{32512, 0}, {32513, 1}, {32649, 2}};

// Guards every index into the key table that comes from GetKeyState: 0 to 255 pass, -1 and 256 are
// refused.
bool KeyIndexValid(int virtual_key) { return virtual_key >= 0 && virtual_key < 256; }

// The returned pointer is borrowed from *keep, so it is good only while the caller holds that
// shared_ptr. Null for a window that is not found or has no frame.
WindowRecord* NativeOf(HWND hwnd, std::shared_ptr<WindowRecord>* keep) {
  *keep = FindWindow(hwnd);
  return *keep && (*keep)->frame ? keep->get() : nullptr;
}

}  // namespace

// Made on first use and not deleted, so it can still be used while static objects are destroyed.
InputState& Input() {
  static auto* input = new InputState();
  return *input;
}

// Reads the key table, so the table must be updated first: TranslateButton does so, and a left
// press therefore carries MK_LBUTTON while its release does not.
WPARAM MouseKeyFlags() {
  const InputState& input = Input();
  WPARAM flags = 0;
  if (input.keys[VK_LBUTTON]) flags |= MK_LBUTTON;
  if (input.keys[VK_RBUTTON]) flags |= MK_RBUTTON;
  if (input.keys[VK_SHIFT]) flags |= MK_SHIFT;
  if (input.keys[VK_CONTROL]) flags |= MK_CONTROL;
  return flags;
}

// Climbs the parents; null gives null. The limit of 64 steps ends the walk even if the parent
// chain were to loop.
HWND TopLevelOf(HWND hwnd) {
  for (int depth = 0; hwnd && depth < 64; ++depth) {
    HWND parent = GetParent(hwnd);
    if (!parent) return hwnd;
    hwnd = parent;
  }
  return hwnd;
}

}  // namespace internal
}  // namespace winshim

using winshim::internal::Input;
using winshim::internal::InputState;

HWND SetFocus(HWND hwnd) {
  if (hwnd && !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  InputState& input = Input();
  HWND old = input.focus;
  if (old == hwnd) return old;
  HWND top = winshim::internal::TopLevelOf(hwnd);
  // Clearing the focus counts as a change too: the top of a null window is null, so an active
  // window is deactivated. Moving between two children of the active window leaves this false.
  bool activating = top != input.active;
  if (activating && input.active && IsWindow(input.active))
    SendMessageW(input.active, WM_NCACTIVATE, FALSE, 0);
  // Stored before WM_KILLFOCUS goes out, so a handler that calls GetFocus sees the new window.
  input.focus = hwnd;
  if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (activating) {
    input.active = top;
    if (top && IsWindow(top)) SendMessageW(top, WM_NCACTIVATE, TRUE, 0);
    std::shared_ptr<winshim::internal::WindowRecord> keep;
    if (auto* native = winshim::internal::NativeOf(top, &keep))
      winshim::internal::Backend().Focus(native);
  }
  // The handlers run above may have destroyed the window or moved the focus on; WM_SETFOCUS would
  // then be out of date.
  if (hwnd && IsWindow(hwnd) && input.focus == hwnd)
    SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() { return Input().focus; }

HWND GetActiveWindow() { return Input().active; }

HWND SetCapture(HWND hwnd) {
  std::shared_ptr<winshim::internal::WindowRecord> keep;
  auto* native = winshim::internal::NativeOf(hwnd, &keep);
  if (!native) return nullptr;
  InputState& input = Input();
  HWND old = input.capture;
  input.capture = hwnd;
  winshim::internal::Backend().Capture(native);
  // Sent once the new capture is in place, and not when a window captures again what it already
  // holds.
  if (old && old != hwnd && IsWindow(old))
    SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  InputState& input = Input();
  HWND old = input.capture;
  if (!old) return TRUE;
  // Cleared before WM_CAPTURECHANGED, so a handler that releases again returns at the null test
  // instead of recursing.
  input.capture = nullptr;
  winshim::internal::Backend().Capture(nullptr);
  if (IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return Input().capture; }

SHORT GetKeyState(int virtual_key) {
  if (!winshim::internal::KeyIndexValid(virtual_key)) return 0;
  // 0x8000 is the sign bit of a SHORT, so a held key reads as negative.
  return Input().keys[virtual_key] ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetAsyncKeyState(int virtual_key) { return GetKeyState(virtual_key); }

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  if (instance != nullptr) return nullptr;
  // The name is a resource id carried in a pointer; it is compared as a number and not
  // dereferenced.
  auto id = reinterpret_cast<std::uintptr_t>(name);
  for (const auto& cursor : winshim::internal::kSystemCursors)
    if (cursor.id == id) return reinterpret_cast<HCURSOR>(cursor.id);
  return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  InputState& input = Input();
  HCURSOR old = input.cursor_shape;
  if (cursor == old) return old;
  input.cursor_shape = cursor;
  auto id = reinterpret_cast<std::uintptr_t>(cursor);
  for (const auto& known : winshim::internal::kSystemCursors) {
    if (known.id != id) continue;
    // Setting a cursor must not itself choose a window system, so this asks for a backend only if
    // there is one.
    if (auto* backend = winshim::internal::BackendIfChosen()) backend->SetCursorShape(known.shape);
  }
  return old;
}

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  *point = Input().cursor;
  return TRUE;
}
