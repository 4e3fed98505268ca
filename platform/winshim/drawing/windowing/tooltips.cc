// The built-in "tooltips_class32": a tool-window popup (override-redirect under X) that shows one
// text below and right of the pointer while tracking is active and the text is not empty, drawn
// with pango: CR LF breaks lines, a maximum width wraps them.
#include <pango/pangocairo.h>

#include <algorithm>
#include <map>
#include <string>

#include "gdi/font_map.h"
#include "window_system.h"
#include "winshim/commctrl.h"
#include "winshim/gdi_surface.h"

namespace winshim {
namespace internal {
namespace {

// Runs tooltip windows whose text, width limit and visibility are set by messages. TooltipProc
// keeps a Tooltip for each window in a map, from WM_NCCREATE to WM_NCDESTROY. Track measures the
// text, places the window near the pointer, invalidates it and shows it; WM_PAINT then draws from
// the same map entry. Measuring and drawing share TooltipLayout, so the window's size fits its
// text.
constexpr int kTooltipPadding = 4;
// Below the pointer's hot spot by about a cursor's height.
constexpr int kBelowPointer = 20;
// These delays are only reported by TTM_GETDELAYTIME. Showing and hiding follow TTM_TRACKACTIVATE,
// without a timer.
constexpr UINT kInitialDelayMs = 500;
constexpr UINT kAutoPopDelayMs = 5000;
constexpr double kBorderGray = 0x76 / 255.0;

struct Tooltip {
  std::u16string text;
  int max_width = -1;  // -1: no limit
};

std::map<HWND, Tooltip>& Tooltips() {
  static auto* tooltips = new std::map<HWND, Tooltip>();
  return *tooltips;
}

// Line feeds stay and break the lines, so "a", CR, LF, "b" gives two lines.
std::u16string WithoutCarriageReturns(const std::u16string& text) {
  std::u16string result;
  for (char16_t c : text)
    if (c != u'\r') result.push_back(c);
  return result;
}

LayoutPtr TooltipLayout(const Tooltip& tooltip, PangoContext* context) {
  LayoutPtr layout(pango_layout_new(context));
  LOGFONTW logfont{};
  logfont.lfHeight = -12;
  FontDescriptionPtr font = DescriptionFromLogFont(logfont);
  pango_layout_set_font_description(layout.get(), font.get());
  std::u16string text = WithoutCarriageReturns(tooltip.text);
  std::string utf8 = Utf16ToUtf8(text.data(), static_cast<long>(text.size()));
  pango_layout_set_text(layout.get(), utf8.c_str(), static_cast<int>(utf8.size()));
  // Lets -1 through as no limit, and also ignores widths that the padding would use up. A limit of
  // 300 leaves 292 pixels for the text.
  if (tooltip.max_width > 2 * kTooltipPadding) {
    pango_layout_set_width(layout.get(), (tooltip.max_width - 2 * kTooltipPadding) * PANGO_SCALE);
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  }
  return layout;
}

SIZE TooltipSize(const Tooltip& tooltip) {
  ContextPtr context = NewTextContext();
  LayoutPtr layout = TooltipLayout(tooltip, context.get());
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout.get(), &width, &height);
  return SIZE{width + 2 * kTooltipPadding, height + 2 * kTooltipPadding};
}

void Paint(HWND hwnd, const Tooltip& tooltip) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd, &paint);
  RECT client{};
  GetClientRect(hwnd, &client);
  CairoPtr cr(cairo_create(DCSurface(dc)));
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  cairo_set_source_rgb(cr.get(), kBorderGray, kBorderGray, kBorderGray);
  cairo_set_line_width(cr.get(), 1);
  cairo_rectangle(cr.get(), 0.5, 0.5, client.right - 1, client.bottom - 1);
  cairo_stroke(cr.get());
  // The layout keeps its own reference to the context, so the temporary may go at the end of this
  // statement.
  LayoutPtr layout = TooltipLayout(tooltip, NewTextContext().get());
  cairo_set_source_rgb(cr.get(), 0, 0, 0);
  cairo_move_to(cr.get(), kTooltipPadding, kTooltipPadding);
  pango_cairo_show_layout(cr.get(), layout.get());
  cr.reset();
  EndPaint(hwnd, &paint);
}

// A tool without text shows nothing, as on Windows.
void Track(HWND hwnd, const Tooltip& tooltip, bool active) {
  if (!active || tooltip.text.empty()) {
    ShowWindow(hwnd, SW_HIDE);
    return;
  }
  SIZE size = TooltipSize(tooltip);
  POINT pointer{0, 0};
  GetCursorPos(&pointer);
  RECT screen = Backend().Screen();
  // Keeps the tip within the right edge: on a screen 1920 wide, a tip of 100 at pointer 1900
  // starts at 1820. The outer max has the last word, so a tip wider than the screen starts at its
  // left edge.
  int x = std::max<int>(screen.left, std::min<int>(pointer.x, screen.right - size.cx));
  int y = pointer.y + kBelowPointer;
  // Without room below, the tip goes above the pointer. On a screen 1080 high with a tip of 24 and
  // the pointer at 1050, 1070 + 24 is too low, so y becomes 1026.
  if (y + size.cy > screen.bottom) y = pointer.y - size.cy;
  SetWindowPos(hwnd, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  // The text may have changed while place and size stayed the same, so a repaint is asked for in
  // any case.
  InvalidateRect(hwnd, nullptr, FALSE);
  ShowWindow(hwnd, SW_SHOWNA);
}

LRESULT TooltipProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto& tooltips = Tooltips();
  switch (message) {
    case WM_NCCREATE:
      // Gives the window its entry before later messages look it up.
      tooltips[hwnd] = Tooltip();
      return TRUE;
    case WM_NCDESTROY:
      tooltips.erase(hwnd);
      return 0;
    case TTM_ADDTOOLW:
    case TTM_SETTOOLINFOW: {
      auto* info = reinterpret_cast<const TOOLINFOW*>(lparam);
      if (!info) return FALSE;
      // A text "pointer" below 0x10000 is a resource id, and -1 asks for a callback: no text.
      bool has_text = reinterpret_cast<ULONG_PTR>(info->lpszText) > 0xFFFF &&
                      info->lpszText != reinterpret_cast<LPWSTR>(static_cast<LONG_PTR>(-1));
      // Copies the text, so the caller's buffer need not outlive the message. There is one text
      // for each window: adding another tool replaces it.
      tooltips[hwnd].text = has_text ? info->lpszText : u"";
      // A visible tip is measured and placed again for the new text, or hidden if that is empty.
      if (IsWindowVisible(hwnd)) Track(hwnd, tooltips[hwnd], true);
      return TRUE;
    }
    case TTM_SETMAXTIPWIDTH: {
      int previous = tooltips[hwnd].max_width;
      // A tip already on the screen keeps its size until Track runs again.
      tooltips[hwnd].max_width = static_cast<int>(lparam);
      return previous;
    }
    case TTM_TRACKACTIVATE:
      Track(hwnd, tooltips[hwnd], wparam != FALSE);
      return 0;
    case TTM_GETDELAYTIME:
      return wparam == TTDT_AUTOPOP ? kAutoPopDelayMs : kInitialDelayMs;
    case WM_PAINT:
      Paint(hwnd, tooltips[hwnd]);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

}  // namespace

// False means either that the name is not the tooltip class or that registering failed. Repeated
// calls succeed, since an existing class is accepted.
bool RegisterSystemClass(const std::u16string& name) {
  if (name != TOOLTIPS_CLASSW) return false;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &TooltipProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = TOOLTIPS_CLASSW;
  return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

DWORD SystemClassExStyle(const std::u16string& name) {
  return name == TOOLTIPS_CLASSW ? WS_EX_TOOLWINDOW : 0;
}

}  // namespace internal
}  // namespace winshim

// Has nothing to set up, as RegisterSystemClass registers the tooltip class by name.
void InitCommonControls() {}
