// Windows of the stand-in: message-only windows owned by the thread that created them, whose
// procedure is called directly on that thread.
#include "winshim/windows.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "message_queue_state.h"

namespace {

using winshim::internal::FindWindow;
using winshim::internal::InputMessage;
using winshim::internal::LookUpWindowClass;
using winshim::internal::MessageQueue;
using winshim::internal::SharedCurrentQueue;
using winshim::internal::Timer;
using winshim::internal::WindowRecord;
using winshim::internal::WindowSystem;
using winshim::internal::WindowSystemHooks;

// Implements the window calls over one process-wide table from handle to WindowRecord, guarded by
// g_windows_mutex. CreateWindowExW copies the class data into a record, publishes it under a new
// handle and then runs the creation messages; DestroyWindow runs the closing ones, clears the
// owning queue and removes the handle last. Messages reach a procedure through SendMessageW, which
// calls it with no lock held, so procedures may call back into these functions. When window system
// hooks are installed, windows not parented to HWND_MESSAGE also get a frame, and the hooks see
// default messages first.
constexpr DWORD ERROR_WRONG_THREAD = ERROR_ACCESS_DENIED;

const WindowSystemHooks* g_window_system = nullptr;

std::mutex g_windows_mutex;
// Handles start above 0xFFFF and step by 0x10, giving 0x10000, 0x10010 and so on; a destroyed
// window's handle is not reissued.
std::uintptr_t g_next_window = 0x10000;
std::unordered_map<std::uintptr_t, std::shared_ptr<WindowRecord>>& Windows() {
  static auto* windows = new std::unordered_map<std::uintptr_t, std::shared_ptr<WindowRecord>>();
  return *windows;
}

}  // namespace

namespace winshim {
namespace internal {

void InstallWindowSystemHooks(const WindowSystemHooks* hooks) { g_window_system = hooks; }

const WindowSystemHooks* WindowSystem() { return g_window_system; }

// The shared pointer keeps the record alive for the caller even if the window leaves the table
// meanwhile.
std::shared_ptr<WindowRecord> FindWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_windows_mutex);
  auto it = Windows().find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it == Windows().end() ? nullptr : it->second;
}

bool AnyWindowOfClass(const std::u16string& class_name) {
  std::lock_guard<std::mutex> lock(g_windows_mutex);
  for (const auto& entry : Windows()) {
    if (entry.second->class_name == class_name) return true;
  }
  return false;
}

// Handles grow with creation, so sorting by handle gives creation order, which the unordered table
// cannot. The sort works on copied pointers and needs no lock.
std::vector<std::shared_ptr<WindowRecord>> FramedWindowsOfThread(DWORD tid) {
  std::vector<std::shared_ptr<WindowRecord>> framed;
  {
    std::lock_guard<std::mutex> lock(g_windows_mutex);
    for (const auto& entry : Windows())
      if (entry.second->tid == tid && entry.second->frame) framed.push_back(entry.second);
  }
  std::sort(framed.begin(), framed.end(),
            [](const auto& a, const auto& b) { return a->hwnd < b->hwnd; });
  return framed;
}

// Drops the records without sending WM_DESTROY or WM_NCDESTROY.
void ForgetThreadWindows(DWORD tid) {
  std::lock_guard<std::mutex> lock(g_windows_mutex);
  for (auto it = Windows().begin(); it != Windows().end();) {
    if (it->second->tid == tid)
      it = Windows().erase(it);
    else
      ++it;
  }
}

}  // namespace internal
}  // namespace winshim

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* param) {
  auto record = std::make_shared<WindowRecord>();
  bool found =
      LookUpWindowClass(class_name, &record->class_name, &record->proc, &record->class_style);
  // Only a string name can be a system class; a value up to 0xFFFF is an atom or null. The hook
  // registers the class on demand, and the lookup then runs again.
  if (!found && class_name && reinterpret_cast<std::uintptr_t>(class_name) > 0xFFFF &&
      WindowSystem() && WindowSystem()->register_system_class(class_name))
    found = LookUpWindowClass(class_name, &record->class_name, &record->proc, &record->class_style);
  if (!found) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return nullptr;
  }
  if (WindowSystem()) ex_style |= WindowSystem()->system_class_ex_style(record->class_name);
  if (parent != nullptr && parent != HWND_MESSAGE && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  const WindowSystemHooks* window_system = WindowSystem();
  bool framed = parent != HWND_MESSAGE && window_system;
  // Failing here, before the record enters the table, leaves nothing to tear down.
  if (framed && window_system->lost()) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return nullptr;
  }
  std::shared_ptr<MessageQueue> queue = SharedCurrentQueue();
  record->instance = instance;
  record->parent = parent;
  record->style = style;
  record->ex_style = ex_style;
  // Held weakly, as the lock() in DestroyWindow shows, so a window does not keep its thread's
  // queue alive.
  record->queue = queue;
  record->tid = queue->tid();
  {
    std::lock_guard<std::mutex> lock(g_windows_mutex);
    record->hwnd = reinterpret_cast<HWND>(g_next_window);
    g_next_window += 0x10;
    // The record must be in the table before the first SendMessageW, which looks the handle up
    // there.
    Windows()[reinterpret_cast<std::uintptr_t>(record->hwnd)] = record;
  }
  HWND hwnd = record->hwnd;
  // The window's name is its title from the start, as Windows sets the text while creating.
  if (framed) window_system->attach_frame(*record, x, y, width, height, window_name);
  CREATESTRUCTW create{param,
                       instance,
                       menu,
                       parent,
                       height,
                       width,
                       y,
                       x,
                       static_cast<LONG>(style),
                       window_name,
                       record->class_name.c_str(),
                       ex_style};
  // A zero reply to WM_NCCREATE refuses the window, which still goes through the full
  // DestroyWindow path.
  if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // Left, top, right, bottom: x 10 with width 100 gives right 110. Nothing reads the rectangle
  // back after the message.
  RECT client{x, y, x + width, y + height};
  SendMessageW(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
  if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // A procedure may destroy the window during creation, so the handle is checked before showing
  // and again before it is returned.
  if (framed && (style & WS_VISIBLE) && IsWindow(hwnd)) window_system->show(hwnd);
  return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  auto record = FindWindow(hwnd);
  if (!record) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (record->tid != GetCurrentThreadId()) {
    SetLastError(ERROR_WRONG_THREAD);
    return FALSE;
  }
  // A procedure that calls DestroyWindow again from WM_DESTROY or WM_NCDESTROY lands here, which
  // stops the recursion.
  if (record->destroying) return TRUE;
  record->destroying = true;
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  // Handles are gathered first because the recursive DestroyWindow takes g_windows_mutex itself
  // and changes the table.
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> lock(g_windows_mutex);
    for (const auto& entry : Windows())
      if (entry.second->parent == hwnd) children.push_back(entry.second->hwnd);
  }
  for (HWND child : children) DestroyWindow(child);
  // Sent while the window is still in the table, since SendMessageW would not find it afterwards.
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  if (record->frame && WindowSystem()) WindowSystem()->detach_frame(*record);
  // The weak pointer is empty when the thread's queue has gone. Otherwise timers, posted messages,
  // input and pending paints for this handle are removed, so the thread does not go on to retrieve
  // them for a dead window.
  if (auto queue = record->queue.lock()) {
    std::lock_guard<std::mutex> lock(queue->mutex);
    auto& timers = queue->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                 timers.end());
    auto& posted = queue->posted;
    posted.erase(std::remove_if(posted.begin(), posted.end(),
                                [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
                 posted.end());
    auto& input = queue->input;
    input.erase(std::remove_if(input.begin(), input.end(),
                               [hwnd](const InputMessage& m) { return m.msg.hwnd == hwnd; }),
                input.end());
    auto& dirty = queue->paint_pending;
    dirty.erase(std::remove(dirty.begin(), dirty.end(), hwnd), dirty.end());
  }
  std::lock_guard<std::mutex> lock(g_windows_mutex);
  Windows().erase(reinterpret_cast<std::uintptr_t>(hwnd));
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return FindWindow(hwnd) != nullptr; }

// Hooks get each message first, and a true return means result is final. Otherwise WM_CLOSE
// destroys the window and the rest get fixed replies.
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (WindowSystem() && WindowSystem()->default_window_proc(hwnd, message, wparam, lparam, &result))
    return result;
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    // TRUE lets creation go on: CreateWindowExW treats 0 from WM_NCCREATE as a refusal.
    case WM_NCCREATE:
    case WM_NCACTIVATE:
      return TRUE;
    case WM_NCHITTEST:
      return HTCLIENT;
    default:
      return 0;
  }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return proc ? proc(hwnd, message, wparam, lparam) : 0;
}

// Fields are read under the lock because another thread may be changing them. A 0 can be a real
// value as well as a failure.
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  std::lock_guard<std::mutex> lock(g_windows_mutex);
  auto it = Windows().find(reinterpret_cast<std::uintptr_t>(hwnd));
  if (it == Windows().end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  WindowRecord& w = *it->second;
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w.proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w.instance);
    case GWLP_ID:
      return w.control_id;
    case GWL_STYLE:
      return w.style;
    case GWL_EXSTYLE:
      return w.ex_style;
    case GWLP_USERDATA:
      return w.user_data;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

// Returns the previous value. GWLP_HINSTANCE is readable but not settable here: it falls to the
// default and fails.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard<std::mutex> lock(g_windows_mutex);
  auto it = Windows().find(reinterpret_cast<std::uintptr_t>(hwnd));
  if (it == Windows().end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  WindowRecord& w = *it->second;
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w.proc);
      // SendMessageW reads proc afresh for each message, so the new procedure takes effect from
      // the next one; the returned old one can be chained to through CallWindowProcW.
      w.proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_ID:
      old = w.control_id;
      w.control_id = value;
      break;
    case GWL_STYLE:
      old = w.style;
      w.style = value;
      break;
    case GWL_EXSTYLE:
      old = w.ex_style;
      w.ex_style = value;
      break;
    case GWLP_USERDATA:
      old = w.user_data;
      w.user_data = value;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
  return old;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id) {
  auto record = FindWindow(hwnd);
  if (!record) return 0;
  if (process_id) *process_id = GetCurrentProcessId();
  return record->tid;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto record = FindWindow(hwnd);
  if (!record) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Sending across threads is not part of this stand-in.
  assert(record->tid == GetCurrentThreadId());
  if (record->tid != GetCurrentThreadId()) {
    SetLastError(ERROR_WRONG_THREAD);
    return 0;
  }
  WNDPROC proc;
  {
    std::lock_guard<std::mutex> lock(g_windows_mutex);
    // Copied under the lock because SetWindowLongPtrW may replace it, then called after release;
    // otherwise the procedure could not use functions that take g_windows_mutex.
    proc = record->proc;
  }
  return proc(hwnd, message, wparam, lparam);
}

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
  if (!name) return FALSE;
  std::lock_guard<std::mutex> lock(g_windows_mutex);
  auto it = Windows().find(reinterpret_cast<std::uintptr_t>(hwnd));
  if (it == Windows().end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  it->second->props[name] = data;
  return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(g_windows_mutex);
  auto it = Windows().find(reinterpret_cast<std::uintptr_t>(hwnd));
  if (it == Windows().end()) return nullptr;
  auto prop = it->second->props.find(name);
  return prop == it->second->props.end() ? nullptr : prop->second;
}

// Only the entry is erased; the stored handle goes back to the caller, and a second call returns
// null.
HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(g_windows_mutex);
  auto it = Windows().find(reinterpret_cast<std::uintptr_t>(hwnd));
  if (it == Windows().end()) return nullptr;
  auto prop = it->second->props.find(name);
  if (prop == it->second->props.end()) return nullptr;
  HANDLE data = prop->second;
  it->second->props.erase(prop);
  return data;
}
