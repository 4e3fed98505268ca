// A message-only window for tests of the window-message stand-in and the code that uses it.
// Header-only: only tests that link winshim include it.
#pragma once

#include <string>

#include "winshim/windows.h"

namespace ov_testing {

// A window class of its own with the given window procedure and one message-only window of it,
// made on the calling thread: a target for posted messages, timers and modal loops. The window is
// destroyed (when still there) and the class unregistered when this goes away, on the same thread.
class MessageOnlyWindow {
 public:
  MessageOnlyWindow(const std::u16string& class_name, WNDPROC procedure) : class_name_(class_name) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = class_name_.c_str();
    registered_ = RegisterClassExW(&window_class) != 0;
    if (!registered_) return;
    hwnd_ = CreateWindowExW(0, class_name_.c_str(), nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  }
  ~MessageOnlyWindow() {
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    if (registered_) UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
  }
  MessageOnlyWindow(const MessageOnlyWindow&) = delete;
  MessageOnlyWindow& operator=(const MessageOnlyWindow&) = delete;

  // Null when the class could not be registered or the window not made.
  HWND hwnd() const { return hwnd_; }

 private:
  std::u16string class_name_;
  bool registered_ = false;
  HWND hwnd_ = nullptr;
};

}  // namespace ov_testing
