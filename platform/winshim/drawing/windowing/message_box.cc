// MessageBoxW: on X a small window, centred on the work area, with the text (pango) and one OK
// button, and a modal loop that keeps dispatching the thread's other messages until the box is
// dismissed. On the headless window system nothing can be seen or clicked, so the call is
// recorded for tests and answered IDOK at once.
#include <pango/pangocairo.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "gdi/font_map.h"
#include "window_system.h"
#include "winshim/gdi_surface.h"
#include "winshim/test.h"

namespace winshim {
namespace internal {
namespace {

// MessageBoxW copies its strings, then either records the call under g_calls_mutex or hands over
// to RunBox. RunBox keeps a Box on its own stack and passes its address through CreateWindowExW,
// and BoxProc stores it in the window's user data at WM_NCCREATE. The window procedure reports a
// dismissal by setting Box::done, which the loop in RunBox tests before it fetches another
// message. BoxSize and Paint both lay out the text with TextLayout, so the window is measured with
// the same font and wrapping it is drawn with.
constexpr char16_t kClassName[] = u"winshim_message_box";
constexpr int kPadding = 16;
constexpr int kMaxTextWidth = 420;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;

// Guards the list behind Calls(), which does not lock by itself: take this first.
std::mutex g_calls_mutex;
std::vector<test::MessageBoxCall>& Calls() {
  // Allocated once and not freed, so the list stays usable while other statics are destroyed at
  // exit.
  static auto* calls = new std::vector<test::MessageBoxCall>();
  return *calls;
}

// Shared by RunBox and BoxProc. It lives on RunBox's stack, so the window must be gone before
// RunBox returns.
struct Box {
  std::u16string text;
  bool done = false;
};

LayoutPtr TextLayout(const std::u16string& text, PangoContext* context) {
  LayoutPtr layout(pango_layout_new(context));
  LOGFONTW logfont{};
  // In a LOGFONTW a negative height asks for the character height, here 13, rather than the cell
  // height.
  logfont.lfHeight = -13;
  FontDescriptionPtr font = DescriptionFromLogFont(logfont);
  pango_layout_set_font_description(layout.get(), font.get());
  std::string utf8 = Utf16ToUtf8(text.data(), static_cast<long>(text.size()));
  // Pango counts the length in UTF-8 bytes, hence the converted string's size and not that of the
  // UTF-16 text.
  pango_layout_set_text(layout.get(), utf8.c_str(), static_cast<int>(utf8.size()));
  pango_layout_set_width(layout.get(), kMaxTextWidth * PANGO_SCALE);
  // Breaks inside a word when the word alone is wider than the limit, such as a long path.
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  return layout;
}

SIZE BoxSize(const std::u16string& text) {
  ContextPtr context = NewTextContext();
  LayoutPtr layout = TextLayout(text, context.get());
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout.get(), &width, &height);
  // Three paddings in height: above the text, between text and button, and below the button. A
  // text of 200 by 17 gives 232 by 91; a text narrower than the button still gives 80 + 32 = 112
  // in width.
  return SIZE{std::max(width, kButtonWidth) + 2 * kPadding, height + kButtonHeight + 3 * kPadding};
}

// Worked out from the client area on each call, so the drawn button and the one BoxProc tests for
// clicks agree. A client area of 232 by 91 gives 136, 49, 216, 75.
RECT ButtonRect(HWND hwnd) {
  RECT client;
  GetClientRect(hwnd, &client);
  return RECT{client.right - kPadding - kButtonWidth, client.bottom - kPadding - kButtonHeight,
              client.right - kPadding, client.bottom - kPadding};
}

void Paint(HWND hwnd, const Box& box) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd, &paint);
  RECT client;
  GetClientRect(hwnd, &client);
  CairoPtr cr(cairo_create(DCSurface(dc)));
  cairo_set_source_rgb(cr.get(), 0.94, 0.94, 0.94);
  cairo_paint(cr.get());
  cairo_set_source_rgb(cr.get(), 0.46, 0.46, 0.46);
  cairo_set_line_width(cr.get(), 1);
  // The half-pixel offset centres the line of width 1 on a row of pixels, which keeps it sharp.
  cairo_rectangle(cr.get(), 0.5, 0.5, client.right - 1, client.bottom - 1);
  RECT button = ButtonRect(hwnd);
  cairo_rectangle(cr.get(), button.left + 0.5, button.top + 0.5, kButtonWidth - 1,
                  kButtonHeight - 1);
  // Strokes both rectangles, the window's border and the button's, since both are in the current
  // path.
  cairo_stroke(cr.get());
  cairo_set_source_rgb(cr.get(), 0, 0, 0);
  ContextPtr context = NewTextContext();
  LayoutPtr layout = TextLayout(box.text, context.get());
  cairo_move_to(cr.get(), kPadding, kPadding);
  pango_cairo_show_layout(cr.get(), layout.get());
  LayoutPtr label = TextLayout(u"OK", context.get());
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(label.get(), &width, &height);
  cairo_move_to(cr.get(), button.left + (kButtonWidth - width) / 2,
                button.top + (kButtonHeight - height) / 2);
  pango_cairo_show_layout(cr.get(), label.get());
  // Lets go of the surface before EndPaint flushes and presents it.
  cr.reset();
  EndPaint(hwnd, &paint);
}

LRESULT BoxProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null for messages that come before WM_NCCREATE has stored the pointer, so the cases below test
  // it.
  auto* box = reinterpret_cast<Box*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return TRUE;
    }
    case WM_PAINT:
      if (box) Paint(hwnd, *box);
      return 0;
    case WM_LBUTTONUP: {
      RECT button = ButtonRect(hwnd);
      // Both the message's point and the button are in client coordinates. PtInRect leaves out the
      // right and bottom edges.
      if (box && PtInRect(&button, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}))
        box->done = true;
      return 0;
    }
    case WM_KEYDOWN:
      if (box && (wparam == VK_RETURN || wparam == VK_ESCAPE || wparam == VK_SPACE))
        box->done = true;
      return 0;
    case WM_CLOSE:
      // Only marks the box as done and skips DefWindowProcW, so that destroying the window stays
      // with RunBox.
      if (box) box->done = true;
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

bool RegisterBoxClass() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &BoxProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClassName;
  // A second box finds the class already registered, which counts as success.
  return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Returns IDOK however the box was dismissed, also when a quit message ends the loop, and 0 when
// the class or window can't be made or GetMessageW fails.
int RunBox(HWND owner, const std::u16string& text, const std::u16string& caption) {
  if (!RegisterBoxClass()) return 0;
  Box box{text};
  SIZE size = BoxSize(text);
  RECT work = Backend().WorkArea();
  // With a work area from 0 to 1920 and a box 232 wide, x is 960 - 116 = 844.
  int x = (work.left + work.right) / 2 - size.cx / 2;
  int y = (work.top + work.bottom) / 2 - size.cy / 2;
  HWND hwnd = CreateWindowExW(0, kClassName, caption.c_str(), WS_POPUP, x, y, size.cx, size.cy,
                              owner, nullptr, GetModuleHandleW(nullptr), &box);
  if (!hwnd) return 0;
  ShowWindow(hwnd, SW_SHOW);
  int result = IDOK;
  MSG msg;
  // A dispatched message may destroy the window without setting done; IsWindow ends the loop then
  // too.
  while (!box.done && IsWindow(hwnd)) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // The thread's loop is to end: leave the quit for it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (got == -1) {
      result = 0;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Must come before the return, while the Box that the window points to still exists.
  if (IsWindow(hwnd)) DestroyWindow(hwnd);
  // The owner may have been destroyed while the loop dispatched its messages.
  if (owner && IsWindow(owner)) SetFocus(owner);
  return result;
}

}  // namespace
}  // namespace internal

namespace test {

// The copy is made under the lock, so the caller can read it while further calls are recorded.
std::vector<MessageBoxCall> MessageBoxCalls() {
  std::lock_guard<std::mutex> lock(internal::g_calls_mutex);
  return internal::Calls();
}

void ClearMessageBoxCalls() {
  std::lock_guard<std::mutex> lock(internal::g_calls_mutex);
  internal::Calls().clear();
}

}  // namespace test
}  // namespace winshim

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  // A null text or caption becomes an empty string.
  std::u16string body = text ? text : u"";
  std::u16string title = caption ? caption : u"";
  if (std::string(winshim::internal::Backend().Name()) == "headless") {
    std::lock_guard<std::mutex> lock(winshim::internal::g_calls_mutex);
    winshim::internal::Calls().push_back(winshim::test::MessageBoxCall{owner, body, title, type});
    return IDOK;
  }
  return winshim::internal::RunBox(owner, body, title);
}
