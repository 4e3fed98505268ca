// A framed window's text is its X title, from its creation on.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "test_window_class.h"
#include "testing/private_display.h"
#include "winshim/test.h"
#include "winshim/windows.h"
// Last: Xlib's macros would rename what the headers above declare.
#include <X11/Xlib.h>

namespace {

LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The window's name property (_NET_WM_NAME or WM_NAME) as another X client reads it; "<none>"
// when it has none.
std::string NameProperty(std::uintptr_t window, const char* property) {
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(std::getenv("DISPLAY")),
                                                      &XCloseDisplay);
  if (!display) return "<no display>";
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name = "<none>";
  if (XGetWindowProperty(display.get(), window, XInternAtom(display.get(), property, False), 0,
                         1024, False, XInternAtom(display.get(), "UTF8_STRING", False), &type,
                         &format, &count, &after, &data) == Success &&
      type != None && data)
    name.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return name;
}

// Both names of the window, which are always the same: the EWMH one and the ICCCM one.
std::string WindowTitle(std::uintptr_t window) {
  const std::string name = NameProperty(window, "_NET_WM_NAME");
  return name == NameProperty(window, "WM_NAME") ? name : "<names differ>";
}

TEST(X11WindowTitleTest, TheNameAWindowIsCreatedWithIsItsXTitleUntilItsTextChanges) {
  if (!ov_testing::UsePrivateDisplay()) GTEST_SKIP() << "no Xvfb";
  window_test::TestWindowClass window_class(u"TitledTestWindow", &PlainProc);
  ASSERT_TRUE(window_class.registered());
  HWND titled = CreateWindowExW(0, u"TitledTestWindow", u"Orvale会议安装程序", WS_POPUP, 10, 10, 60,
                                40, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  HWND untitled = window_class.MakePopup(80, 10, 60, 40);
  ASSERT_NE(titled, nullptr);
  EXPECT_EQ(WindowTitle(winshim::test::NativeWindow(titled)), "Orvale会议安装程序");
  EXPECT_EQ(WindowTitle(winshim::test::NativeWindow(untitled)), "<none>");
  SetWindowTextW(titled, u"提示");
  EXPECT_EQ(WindowTitle(winshim::test::NativeWindow(titled)), "提示");
  DestroyWindow(untitled);
  DestroyWindow(titled);
}

}  // namespace
