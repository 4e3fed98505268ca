/*
 * Checks that window state and clipboard calls have the right effect on an X server, as another
 * client of it would see. A test typically makes its windows through the Win32 calls, pumps until
 * idle so that requests and events get through, then asks the server over OtherClient's own
 * connection or captures the screen. The window procedures paint a known colour or record messages
 * in globals that are reset before the step being measured. In the clipboard tests both sides live
 * in one process, so the side that must answer is either pumped by hand or runs on a thread.
 */
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "test_window_class.h"
#include "testing/private_display.h"
#include "testing/wait.h"
#include "testing/x_screenshot.h"
#include "winshim/test.h"
#include "winshim/windows.h"

namespace {

class X11WindowStateTest : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running, but gtest still calls TearDown.
  void SetUp() override {
    if (!ov_testing::UsePrivateDisplay()) GTEST_SKIP() << "no Xvfb";
    winshim::test::SetManualClock(true);
  }
  // The clock mode belongs to the process and not to the fixture, so it is put back for the tests
  // that follow.
  void TearDown() override { winshim::test::SetManualClock(false); }
};

// Fills the window with full green, which a screen capture reads back as 0x00FF00.
LRESULT PaintGreenProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wparam, lparam);
  window_test::PaintSolid(hwnd, 0, 1, 0);
  return 0;
}

HWND ShownWindow(const window_test::TestWindowClass& window_class) {
  HWND hwnd = window_class.MakePopup(10, 10, 50, 50);
  ShowWindow(hwnd, SW_SHOW);
  winshim::test::PumpUntilIdle();
  return hwnd;
}

// A second client of the same display, as another program would be.
class OtherClient {
 public:
  // When the display does not open, window_ stays 0 and Intern would pass on a null display, so
  // tests assert display() before they use the rest. The 1x1 window is not mapped; it serves as
  // requestor or owner of a selection.
  OtherClient() : display_(XOpenDisplay(std::getenv("DISPLAY"))) {
    if (display_)
      window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  }
  // Closing the connection also makes the server destroy window_ and drop a selection it owns.
  ~OtherClient() {
    if (display_) XCloseDisplay(display_);
  }
  Display* display() const { return display_; }
  Window window() const { return window_; }
  // False makes the server create the atom if nobody has interned the name yet.
  Atom Intern(const char* name) const { return XInternAtom(display_, name, False); }

 private:
  Display* display_;
  Window window_ = 0;
};

// The corner ellipses are 30 across, so their radius is 15. Screen pixel (51, 51) is (1, 1) in the
// window, about 20 from the corner's centre at (15, 15), hence cut away. Screen pixel (150, 51) is
// (100, 1), on the straight part of the top edge, hence green.
TEST_F(X11WindowStateTest, AWindowRegionShowsTheBackdropAtTheCutCorners) {
  window_test::TestWindowClass white(u"RegionBackdrop", &window_test::PaintWhiteProc);
  window_test::TestWindowClass green(u"RegionWindow", &PaintGreenProc);
  HWND backdrop = white.MakePopup(0, 0, 300, 300);
  HWND shaped = green.MakePopup(50, 50, 200, 100);
  ShowWindow(backdrop, SW_SHOWNA);
  ShowWindow(shaped, SW_SHOWNA);
  // The right and bottom edges of a region are exclusive, so 201 by 101 spans the whole 200 by 100
  // window. As in Win32, the window owns the region after a successful call, and the test does not
  // delete it.
  ASSERT_TRUE(SetWindowRgn(shaped, CreateRoundRectRgn(0, 0, 201, 101, 30, 30), TRUE));
  winshim::test::PumpUntilIdle();
  ov_testing::ScreenImage screen = ov_testing::CaptureScreen(0, 0, 300, 300);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(ov_testing::ScreenPixel(screen.get(), 51, 51), 0xFFFFFFu) << "cut corner";
  EXPECT_EQ(ov_testing::ScreenPixel(screen.get(), 150, 51), 0x00FF00u) << "top edge";
  EXPECT_EQ(ov_testing::ScreenPixel(screen.get(), 150, 100), 0x00FF00u) << "middle";
  DestroyWindow(shaped);
  DestroyWindow(backdrop);
}

TEST_F(X11WindowStateTest, MinimisingWithoutAWindowManagerUnmapsAndRestoreMapsAgain) {
  window_test::TestWindowClass green(u"MinimiseWindow", &PaintGreenProc);
  HWND hwnd = ShownWindow(green);
  OtherClient other;
  ASSERT_NE(other.display(), nullptr);
  // Asks the server over the other connection, so the answer does not come from the window
  // system's own record of the window.
  auto map_state = [&] {
    XWindowAttributes attributes{};
    XGetWindowAttributes(other.display(), winshim::test::NativeWindow(hwnd), &attributes);
    return attributes.map_state;
  };
  // Seeing the window viewable first proves that the unmapped state below is a change made by
  // minimising.
  EXPECT_EQ(map_state(), IsViewable);
  ShowWindow(hwnd, SW_MINIMIZE);
  winshim::test::PumpUntilIdle();
  EXPECT_TRUE(IsIconic(hwnd));
  EXPECT_EQ(map_state(), IsUnmapped);
  ShowWindow(hwnd, SW_RESTORE);
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(map_state(), IsViewable);
  DestroyWindow(hwnd);
}

// Windows that got a left press, in order of arrival. Both procedures below add to it, so it tells
// which of two overlapping windows was hit.
std::vector<HWND> g_pressed;
LRESULT PressWatchProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_LBUTTONDOWN) g_pressed.push_back(hwnd);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}
LRESULT WhitePressWatchProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_LBUTTONDOWN) g_pressed.push_back(hwnd);
  return window_test::PaintWhiteProc(hwnd, message, wparam, lparam);
}

// As on Windows, a layered window shown before its first picture is not on the screen: mapped
// empty it would be cut to its empty alpha, seen by other clients as shown, and a click there
// would reach the window beneath on the server yet be given to it here. With its first picture
// it comes on the screen, picture and focus with it, and takes the very next click.
TEST_F(X11WindowStateTest, ALayeredWindowComesOnTheScreenWithItsFirstPictureAndTakesClicksThen) {
  window_test::TestWindowClass white(u"PressBackdrop", &WhitePressWatchProc);
  window_test::TestWindowClass plain(u"PressLayered", &PressWatchProc);
  HWND backdrop = white.MakePopup(0, 0, 300, 300);
  HWND layered = plain.MakePopup(50, 50, 100, 60, WS_EX_LAYERED);
  ShowWindow(backdrop, SW_SHOWNA);
  ShowWindow(layered, SW_SHOW);
  winshim::test::PumpUntilIdle();
  OtherClient other;
  ASSERT_NE(other.display(), nullptr);
  // The native window exists before the first picture; it is the mapping that waits.
  const Window native = winshim::test::NativeWindow(layered);
  auto map_state = [&] {
    XWindowAttributes attributes{};
    XGetWindowAttributes(other.display(), native, &attributes);
    return attributes.map_state;
  };
  // Returns a copy of the presses this one click caused: the list is emptied first, and the pump
  // dispatches the input before the list is read.
  auto click = [](POINT at) {
    g_pressed.clear();
    winshim::test::MouseMove(at);
    winshim::test::MouseDown(winshim::test::MouseButton::kLeft);
    winshim::test::MouseUp(winshim::test::MouseButton::kLeft);
    winshim::test::PumpUntilIdle();
    return g_pressed;
  };
  // Compared again at the end: a request the server rejects, such as giving the focus to a window
  // that is not viewable, would raise the count.
  const std::size_t errors = winshim::test::WindowSystemErrors();

  // The Win32 visible state and the server's map state differ on purpose here: ShowWindow has
  // taken effect, yet nothing is mapped.
  EXPECT_TRUE(IsWindowVisible(layered));
  EXPECT_EQ(map_state(), IsUnmapped);
  // The point (100, 80) lies inside both windows, as the layered one covers 50 to 150 across and
  // 50 to 110 down. Unmapped, it must let the press through to the backdrop.
  EXPECT_EQ(click(POINT{100, 80}), std::vector<HWND>{backdrop});
  // The press activated the backdrop; the layered window is activated again before it can show.
  SetFocus(layered);

  ov_testing::DibCanvas canvas(100, 60);
  canvas.Paint([](int, int) { return 0xFFFF0000u; });
  ASSERT_TRUE(window_test::UpdateLayeredFrom(layered, canvas, POINT{50, 50}));
  // Without a pump: what other clients see comes with the picture itself.
  EXPECT_TRUE(ov_testing::WaitUntil([&] {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(other.display(), &focus, &revert);
    ov_testing::ScreenImage screen = ov_testing::CaptureScreen(0, 0, 200, 200);
    // Mapping, focus and pixel must hold in the same look. The capture may be null, so it is
    // tested before the pixel is read. The screen pixel carries no alpha, so opaque 0xFFFF0000
    // reads as 0xFF0000.
    return map_state() == IsViewable && focus == native && screen &&
           ov_testing::ScreenPixel(screen.get(), 100, 80) == 0xFF0000u;
  }));
  EXPECT_EQ(click(POINT{100, 80}), std::vector<HWND>{layered});
  EXPECT_EQ(winshim::test::WindowSystemErrors(), errors);
  DestroyWindow(layered);
  DestroyWindow(backdrop);
}

UINT g_system_command = 0;
// Records the command and still passes it on, because the default handling of SC_CLOSE is what
// closes the window.
LRESULT CloseWatchProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SYSCOMMAND) g_system_command = static_cast<UINT>(wparam);
  return PaintGreenProc(hwnd, message, wparam, lparam);
}

TEST_F(X11WindowStateTest, TheWindowManagersCloseRequestArrivesAsScClose) {
  window_test::TestWindowClass green(u"CloseWindow", &CloseWatchProc);
  HWND hwnd = ShownWindow(green);
  OtherClient other;
  ASSERT_NE(other.display(), nullptr);
  // Builds the message a window manager sends for its close button: type WM_PROTOCOLS, format 32,
  // with the WM_DELETE_WINDOW atom as the first item.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = winshim::test::NativeWindow(hwnd);
  event.xclient.message_type = other.Intern("WM_PROTOCOLS");
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(other.Intern("WM_DELETE_WINDOW"));
  // With an empty event mask the server delivers the event to the client that created the window.
  // The XSync then makes sure the server has handled it before the pump looks for it.
  XSendEvent(other.display(), event.xclient.window, False, NoEventMask, &event);
  XSync(other.display(), False);
  g_system_command = 0;
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(g_system_command, SC_CLOSE);
  EXPECT_FALSE(IsWindow(hwnd)) << "SC_CLOSE -> WM_CLOSE -> destroyed";
}

// Pastes as another client would and returns the raw bytes, or a marker in angle brackets when
// there is no answer or a refusal. The clipboard's owner runs on this same thread, so it can
// answer only while this function pumps.
std::string ReadSelectionAs(OtherClient& other, const char* target_name) {
  Atom clipboard = other.Intern("CLIPBOARD");
  Atom target = other.Intern(target_name);
  Atom property = other.Intern("TEST_PASTE");
  XConvertSelection(other.display(), clipboard, target, property, other.window(), CurrentTime);
  XSync(other.display(), False);
  winshim::test::PumpUntilIdle();  // we answer the request
  XEvent event;
  // Alternates between looking for the answer and letting the owner work; the last of the 200
  // tries gives up, so event is filled in whenever the loop is left by break.
  for (int tries = 0; tries < 200; ++tries) {
    if (XCheckTypedWindowEvent(other.display(), other.window(), SelectionNotify, &event)) break;
    winshim::test::PumpUntilIdle();
    XSync(other.display(), False);
    if (tries == 199) return "<no answer>";
  }
  // A selection owner refuses a conversion by naming no property in its answer.
  if (event.xselection.property == None) return "<refused>";
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so up to 4 MiB are read. True deletes the property once it has
  // been read to its end.
  XGetWindowProperty(other.display(), other.window(), property, 0, 1 << 20, True, AnyPropertyType,
                     &type, &format, &count, &after, &data);
  // The count is in items of format bits; for UTF-8 text, format 8, it equals the number of bytes.
  std::string text(reinterpret_cast<char*>(data), count * (format / 8));
  XFree(data);
  return text;
}

TEST_F(X11WindowStateTest, CopiedTextReachesOtherClientsAsUtf8) {
  window_test::TestWindowClass green(u"CopyWindow", &PaintGreenProc);
  HWND hwnd = green.MakePopup(10, 10, 50, 50);
  std::u16string text = u"C:\\Program Files\\路径";
  // The size includes the terminating zero: 19 code units and the zero make 40 bytes.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
  std::memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * 2);
  GlobalUnlock(block);
  ASSERT_TRUE(OpenClipboard(hwnd));
  EmptyClipboard();
  // On success the clipboard owns the block, so it is not freed here.
  ASSERT_NE(SetClipboardData(CF_UNICODETEXT, block), nullptr);
  CloseClipboard();

  OtherClient other;
  ASSERT_NE(other.display(), nullptr);
  // The two Chinese characters become three bytes each. The comparison covers the length too, so a
  // terminating zero sent along would fail it.
  EXPECT_EQ(ReadSelectionAs(other, "UTF8_STRING"), "C:\\Program Files\\\xE8\xB7\xAF\xE5\xBE\x84");
  EXPECT_EQ(ReadSelectionAs(other, "application/x-unknown"), "<refused>");
  DestroyWindow(hwnd);
}

TEST_F(X11WindowStateTest, PastingTakesAnotherClientsText) {
  window_test::TestWindowClass green(u"PasteWindow", &PaintGreenProc);
  HWND hwnd = green.MakePopup(10, 10, 50, 50);
  OtherClient other;
  ASSERT_NE(other.display(), nullptr);
  Atom clipboard = other.Intern("CLIPBOARD");
  XSetSelectionOwner(other.display(), clipboard, other.window(), CurrentTime);
  XSync(other.display(), False);
  // The other client answers on a thread of its own, as a separate program would.
  std::atomic<bool> stop{false};
  // GetClipboardData needs the answer before it returns, so the owner cannot share its thread.
  // Until the join, the main thread leaves this connection alone.
  std::thread owner([&] {
    Display* display = other.display();
    while (!stop.load()) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != SelectionRequest) continue;
        XSelectionRequestEvent& request = event.xselectionrequest;
        const char utf8[] = "pasted \xE6\x96\x87\xE5\xAD\x97";
        // The property is written before the notification goes out, because the requestor reads it
        // as soon as it is notified. The requested target is echoed as the type, whatever it is.
        XChangeProperty(display, request.requestor, request.property, request.target, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(utf8),
                        static_cast<int>(std::strlen(utf8)));
        XSelectionEvent answer{};
        answer.type = SelectionNotify;
        answer.requestor = request.requestor;
        answer.selection = request.selection;
        answer.target = request.target;
        answer.property = request.property;
        answer.time = request.time;
        XSendEvent(display, request.requestor, False, NoEventMask,
                   reinterpret_cast<XEvent*>(&answer));
        XFlush(display);
      }
      std::this_thread::yield();
    }
  });
  ASSERT_TRUE(OpenClipboard(hwnd));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  // The text is copied while the clipboard is still open, since the handle belongs to the
  // clipboard.
  std::u16string pasted = data ? static_cast<const char16_t*>(GlobalLock(data)) : u"<none>";
  CloseClipboard();
  // The thread loops until this is set, so it must come before the join.
  stop = true;
  owner.join();
  EXPECT_EQ(pasted, u"pasted 文字");
  DestroyWindow(hwnd);
}

// Stops its own timer first, so that Return is pressed once.
void CALLBACK_DismissWithReturn(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  // The box has the focus: Return dismisses it.
  winshim::test::Key(VK_RETURN);
}

TEST_F(X11WindowStateTest, AMessageBoxShowsUntilReturnDismissesIt) {
  // MessageBoxW runs its own loop and does not return until the box is dismissed, so the test
  // could not advance a manual clock meanwhile. The timer is set beforehand and fires inside that
  // loop.
  winshim::test::SetManualClock(false);
  SetTimer(nullptr, 0, 10, &CALLBACK_DismissWithReturn);
  EXPECT_EQ(MessageBoxW(nullptr, u"加载资源文件失败", u"Glintor", MB_ICONERROR), IDOK);
  EXPECT_EQ(GetActiveWindow(), nullptr) << "the box is gone";
}

}  // namespace
