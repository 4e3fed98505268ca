/*
 * Checks window states, pointer and key routing, monitors, regions, message boxes, the clipboard
 * and global memory on the headless backend. StateProc logs the messages of the test windows in
 * g_received, and the tests query that log through SeenOf and LastSeen. Through g_hit and
 * g_max_position a test can steer the procedure's answers. These globals outlive a test, so SetUp
 * resets them, and tests clear the log again where earlier messages would blur a comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "test_window_class.h"
#include "winshim/imm.h"
#include "winshim/test.h"
#include "winshim/windows.h"

namespace {

// The window is not recorded, so with two windows of the class a test must tell the receiver by
// other means, such as coordinates. An lparam that held a pointer is stale once the message has
// returned; compare values only.
struct ReceivedMessage {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};
std::vector<ReceivedMessage> g_received;
// The answer to every WM_NCHITTEST. HTCAPTION makes the whole window behave as a title bar.
LRESULT g_hit = HTCLIENT;
// When set, WM_GETMINMAXINFO asks for this maximised position (relative to the monitor).
POINT* g_max_position = nullptr;

// Logs before it handles anything, so messages answered here show up too. All but the hit test and
// paint go on to DefWindowProcW, whose default handling of system commands and closing the tests
// depend on.
LRESULT StateProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  g_received.push_back(ReceivedMessage{message, wparam, lparam});
  if (message == WM_NCHITTEST) return g_hit;
  if (message == WM_GETMINMAXINFO && g_max_position)
    reinterpret_cast<MINMAXINFO*>(lparam)->ptMaxPosition = *g_max_position;
  if (message == WM_PAINT) {
    // This colour reads back as 0xFF0000FF in the pixel checks.
    window_test::PaintSolid(hwnd, 0, 0, 1);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Returns matches in order of arrival, repeats included; the order of `wanted` has no effect.
// Comparing the result with a list therefore checks the sequence and also that no message came
// twice.
std::vector<UINT> SeenOf(std::initializer_list<UINT> wanted) {
  std::vector<UINT> messages;
  for (const ReceivedMessage& seen : g_received)
    for (UINT message : wanted)
      if (seen.message == message) messages.push_back(message);
  return messages;
}

// Null if the message never came. The pointer goes into g_received, so use it before another
// message arrives or the log is cleared.
const ReceivedMessage* LastSeen(UINT message) {
  for (auto it = g_received.rbegin(); it != g_received.rend(); ++it)
    if (it->message == message) return &*it;
  return nullptr;
}

RECT RectOf(HWND hwnd) {
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  return rect;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class WindowStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(winshim::test::UseBackend("headless"));
    winshim::test::SetManualClock(true);
    g_received.clear();
    g_hit = HTCLIENT;
    g_max_position = nullptr;
    ASSERT_TRUE(window_class_.registered());
    hwnd_ = window_class_.MakePopup(100, 80, 300, 200);
    ASSERT_NE(hwnd_, nullptr);
    ShowWindow(hwnd_, SW_SHOW);
    winshim::test::PumpUntilIdle();
    // Drops the messages from creating and showing the window, so tests start with an empty log.
    g_received.clear();
  }
  void TearDown() override {
    // The Alt+F4 test has already destroyed its window by this point.
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    winshim::test::SetManualClock(false);
  }
  // Built with the fixture, before SetUp runs, and destroyed after TearDown, so the class outlives
  // the fixture's window.
  window_test::TestWindowClass window_class_{u"StateWindow", &StateProc, CS_DBLCLKS};
  HWND hwnd_ = nullptr;
};

TEST_F(WindowStateTest, MaximiseFillsTheWorkAreaAndRestoreGoesBack) {
  MONITORINFO info{};
  info.cbSize = sizeof(MONITORINFO);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &info));
  SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(IsZoomed(hwnd_));
  EXPECT_TRUE(SameRect(RectOf(hwnd_), info.rcWork));
  // The window is asked for its limits first, then moved, then sized. No pump is needed, as these
  // arrive during the SendMessageW call.
  EXPECT_EQ(SeenOf({WM_GETMINMAXINFO, WM_MOVE, WM_SIZE}),
            (std::vector<UINT>{WM_GETMINMAXINFO, WM_MOVE, WM_SIZE}));
  EXPECT_EQ(LastSeen(WM_SIZE)->wparam, SIZE_MAXIMIZED);
  // WM_SIZE packs the client width in the low word and the height in the high word. Here it must
  // equal the whole work area.
  EXPECT_EQ(LastSeen(WM_SIZE)->lparam,
            MAKELPARAM(info.rcWork.right - info.rcWork.left, info.rcWork.bottom - info.rcWork.top));

  SendMessageW(hwnd_, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsZoomed(hwnd_));
  // The rectangle from SetUp: 100 + 300 = 400 and 80 + 200 = 280.
  EXPECT_TRUE(SameRect(RectOf(hwnd_), RECT{100, 80, 400, 280}));
  EXPECT_EQ(LastSeen(WM_SIZE)->wparam, SIZE_RESTORED);
  EXPECT_EQ(LastSeen(WM_MOVE)->lparam, MAKELPARAM(100, 80));
}

TEST_F(WindowStateTest, MaximiseTakesThePositionTheWindowAsksFor) {
  POINT asked{5, 7};
  g_max_position = &asked;
  ShowWindow(hwnd_, SW_SHOWMAXIMIZED);
  RECT rect = RectOf(hwnd_);
  EXPECT_EQ(rect.left, 5);
  EXPECT_EQ(rect.top, 7);
}

TEST_F(WindowStateTest, MinimisedWindowsTakeNoPointerAndRestoreToTheirState) {
  SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(hwnd_));
  // A minimised window does not count as zoomed, though it must remember that it was maximised for
  // the restore below.
  EXPECT_FALSE(IsZoomed(hwnd_));
  EXPECT_EQ(LastSeen(WM_SIZE)->wparam, SIZE_MINIMIZED);
  EXPECT_EQ(LastSeen(WM_SIZE)->lparam, 0);
  EXPECT_EQ(GetFocus(), nullptr);

  g_received.clear();
  // This point lies inside the window's normal rectangle as well as its maximised one, so silence
  // can only come from the minimised state.
  winshim::test::MouseMove(POINT{200, 150});
  winshim::test::PumpUntilIdle();
  EXPECT_TRUE(SeenOf({WM_NCHITTEST, WM_MOUSEMOVE}).empty());

  ShowWindow(hwnd_, SW_RESTORE);
  EXPECT_FALSE(IsIconic(hwnd_));
  EXPECT_TRUE(IsZoomed(hwnd_)) << "back to maximised, as before minimising";
  EXPECT_EQ(LastSeen(WM_SIZE)->wparam, SIZE_MAXIMIZED);
  EXPECT_EQ(GetFocus(), hwnd_);
}

TEST_F(WindowStateTest, ADoubleClickOnTheCaptionMaximisesAndRestores) {
  g_hit = HTCAPTION;
  // The first pass maximises and the second restores. The point 150,90 is inside the window in
  // both states, and the manual clock is not advanced between presses, so each pair is close
  // enough in time for a double click.
  for (bool maximised : {true, false}) {
    winshim::test::MouseMove(POINT{150, 90});
    winshim::test::MouseDown(winshim::test::MouseButton::kLeft);
    winshim::test::MouseUp(winshim::test::MouseButton::kLeft);
    winshim::test::MouseDown(winshim::test::MouseButton::kLeft);
    winshim::test::MouseUp(winshim::test::MouseButton::kLeft);
    winshim::test::PumpUntilIdle();
    EXPECT_EQ(IsZoomed(hwnd_) != FALSE, maximised);
  }
}

TEST_F(WindowStateTest, MovingSendsWmMoveWithTheNewPositionAndSizingAloneDoesNot) {
  // SWP_NOMOVE makes the two zero coordinates ignored; only the size changes, from 300x200 to
  // 350x250.
  SetWindowPos(hwnd_, nullptr, 0, 0, 350, 250, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(SeenOf({WM_MOVE, WM_SIZE}), std::vector<UINT>{WM_SIZE});
  g_received.clear();
  // Same size as before, so no WM_SIZE may follow.
  MoveWindow(hwnd_, 20, 30, 350, 250, TRUE);
  EXPECT_EQ(SeenOf({WM_MOVE, WM_SIZE}), std::vector<UINT>{WM_MOVE});
  EXPECT_EQ(LastSeen(WM_MOVE)->lparam, MAKELPARAM(20, 30));
}

TEST_F(WindowStateTest, AltF4AsksTheWindowToCloseThroughScClose) {
  winshim::test::KeyDown(VK_MENU);
  winshim::test::Key(VK_F4);
  winshim::test::KeyUp(VK_MENU);
  winshim::test::PumpUntilIdle();
  // Default handling turns the key into WM_SYSCOMMAND, that into WM_CLOSE, and that into
  // destruction of the window.
  EXPECT_EQ(SeenOf({WM_SYSCOMMAND, WM_CLOSE}), (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE}));
  EXPECT_FALSE(IsWindow(hwnd_));
}

TEST_F(WindowStateTest, OwnerMonitorAndColours) {
  // For a popup without WS_CHILD, the parent argument names the owner.
  HWND owned = CreateWindowExW(0, u"StateWindow", u"", WS_POPUP, 0, 0, 10, 10, hwnd_, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), hwnd_);
  EXPECT_EQ(GetWindow(hwnd_, GW_OWNER), nullptr);
  DestroyWindow(owned);

  MONITORINFO info{};
  info.cbSize = sizeof(MONITORINFO);
  HMONITOR monitor = MonitorFromPoint(POINT{5, 5}, MONITOR_DEFAULTTONULL);
  ASSERT_TRUE(GetMonitorInfoW(monitor, &info));
  EXPECT_EQ(info.rcMonitor.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_LT(info.rcWork.bottom, info.rcMonitor.bottom) << "a panel takes the bottom";
  EXPECT_EQ(MonitorFromPoint(POINT{-50, 5}, MONITOR_DEFAULTTONULL), nullptr);
  MONITORINFO wrong_size{};
  // cbSize tells the callee which structure it was given, so a size four bytes short must be
  // refused.
  wrong_size.cbSize = sizeof(MONITORINFO) - 4;
  EXPECT_FALSE(GetMonitorInfoW(monitor, &wrong_size));

  EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), 0x000000u);
  // Colours are laid out as 0x00BBGGRR: blue 0xD7, green 0x78, red 0x00.
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), 0xD77800u);
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHTTEXT), 0xFFFFFFu);
}

TEST_F(WindowStateTest, ARoundWindowRegionCutsPixelsAndPointerOffItsCorners) {
  // Covers 90,70 to 140,120 and so lies under the top left corner of the main window at 100,80.
  HWND behind = window_class_.MakePopup(90, 70, 50, 50);
  ShowWindow(behind, SW_SHOWNA);
  // Raises the main window above the one just shown; a null insert-after handle means the top, and
  // the flags cancel the zero position and size.
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  // The region is in window coordinates, and after a successful call the system owns it, so it is
  // not deleted here.
  ASSERT_TRUE(SetWindowRgn(hwnd_, CreateRoundRectRgn(0, 0, 301, 201, 20, 20), TRUE));
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(winshim::test::WindowPixel(hwnd_, 0, 0), 0u);
  EXPECT_EQ(winshim::test::WindowPixel(hwnd_, 150, 0), 0xFF0000FFu);
  EXPECT_EQ(winshim::test::WindowPixel(hwnd_, 150, 100), 0xFF0000FFu);

  // The window does not see the pointer on its cut corner: the one behind does.
  g_received.clear();
  std::vector<HWND> hit;
  // One pixel in from the main window's corner, at 1,1, which the 20x20 corner ellipse cuts away.
  winshim::test::MouseMove(POINT{101, 81});
  winshim::test::PumpUntilIdle();
  ASSERT_FALSE(SeenOf({WM_MOUSEMOVE}).empty());
  RECT behind_rect = RectOf(behind);
  // The coordinates identify the receiver: relative to the window behind at 90,70 the point is
  // 11,11, while the main window would have reported 1,1.
  EXPECT_EQ(LastSeen(WM_MOUSEMOVE)->lparam,
            MAKELPARAM(101 - behind_rect.left, 81 - behind_rect.top));

  // A null region removes the shape, so the corner pixel is back.
  ASSERT_TRUE(SetWindowRgn(hwnd_, nullptr, TRUE));
  EXPECT_EQ(winshim::test::WindowPixel(hwnd_, 0, 0), 0xFF0000FFu);
  DestroyWindow(behind);
}

TEST_F(WindowStateTest, TheInputContextKeepsTheCompositionPoint) {
  HIMC context = ImmGetContext(hwnd_);
  ASSERT_NE(context, nullptr);
  COMPOSITIONFORM form{CFS_POINT, POINT{12, 34}, RECT{}};
  EXPECT_TRUE(ImmSetCompositionWindow(context, &form));
  EXPECT_TRUE(ImmReleaseContext(hwnd_, context));
  // Read after the context was released: the point has to stay with the window.
  POINT point = winshim::test::CompositionPoint(hwnd_);
  EXPECT_EQ(point.x, 12);
  EXPECT_EQ(point.y, 34);
  EXPECT_FALSE(ImmSetCompositionWindow(nullptr, &form));
}

TEST_F(WindowStateTest, AMessageBoxIsRecordedAndAnsweredOk) {
  // Calls are recorded across tests, so the count of one below needs an empty list.
  winshim::test::ClearMessageBoxCalls();
  EXPECT_EQ(MessageBoxW(nullptr, u"加载资源文件失败", u"Glintor", MB_ICONERROR), IDOK);
  auto calls = winshim::test::MessageBoxCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, u"加载资源文件失败");
  EXPECT_EQ(calls[0].caption, u"Glintor");
  EXPECT_EQ(calls[0].type, MB_ICONERROR);
}

std::u16string ClipboardText() {
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (!data) return u"<none>";
  auto* text = static_cast<const char16_t*>(GlobalLock(data));
  std::u16string copy = text;
  GlobalUnlock(data);
  return copy;
}

// Makes a block of `units` UTF-16 units and writes no terminator itself; any NUL comes from the
// zero-filled rest. With "abc" and 3 units there is no room for one, with "x" and 2 units there
// is.
HGLOBAL BlockWith(const std::u16string& text, std::size_t units) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, units * sizeof(char16_t));
  auto* data = static_cast<char16_t*>(GlobalLock(block));
  for (std::size_t i = 0; i < text.size() && i < units; ++i) data[i] = text[i];
  GlobalUnlock(block);
  return block;
}

TEST_F(WindowStateTest, ClipboardTextRoundTripsWithinTheProcess) {
  ASSERT_TRUE(OpenClipboard(hwnd_));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  ASSERT_NE(SetClipboardData(CF_UNICODETEXT, BlockWith(u"路径 C:\\a", 9)), nullptr);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(ClipboardText(), u"路径 C:\\a");
  EXPECT_EQ(SetClipboardData(2, BlockWith(u"x", 2)), nullptr) << "text only";
  // A block that lacks its NUL is read only up to its end.
  ASSERT_NE(SetClipboardData(CF_UNICODETEXT, BlockWith(u"abc", 3)), nullptr);
  EXPECT_EQ(ClipboardText(), u"abc");
  ASSERT_TRUE(CloseClipboard());

  // Another thread cannot open it while it is open here.
  ASSERT_TRUE(OpenClipboard(hwnd_));
  // Starts as TRUE so that the check fails unless the other thread's call really returned FALSE.
  BOOL opened_elsewhere = TRUE;
  std::thread([&] { opened_elsewhere = OpenClipboard(nullptr); }).join();
  EXPECT_FALSE(opened_elsewhere);
  // The text set before the earlier CloseClipboard is still there after reopening.
  EXPECT_EQ(ClipboardText(), u"abc");
  CloseClipboard();
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr) << "not open";
}

TEST_F(WindowStateTest, MovableBlocksAreExactAndForeignHandlesFail) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 7);
  // The size is the requested 7 bytes, not rounded up.
  EXPECT_EQ(GlobalSize(block), 7u);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[6], 0) << "zero-filled";
  // FALSE is the normal result here, as the lock count has dropped to zero.
  EXPECT_FALSE(GlobalUnlock(block)) << "no lock left";
  // GlobalFree returns null on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalFree(block), block) << "freed twice";
  int not_a_block = 0;
  EXPECT_EQ(GlobalLock(&not_a_block), nullptr);
  EXPECT_EQ(GlobalSize(&not_a_block), 0u);
}

}  // namespace

namespace {

TEST_F(WindowStateTest, ADisabledWindowGetsNoMouseOrKeyboardInput) {
  // Keys go to the focused window, so without this the missing WM_KEYDOWN below would prove
  // nothing about disabling.
  winshim::test::FocusWindow(hwnd_);
  // EnableWindow returns whether the window was disabled before the call, not whether the call
  // worked.
  EXPECT_FALSE(EnableWindow(hwnd_, FALSE)) << "it was enabled";
  EXPECT_FALSE(IsWindowEnabled(hwnd_));
  EXPECT_TRUE(GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_DISABLED);
  g_received.clear();
  winshim::test::MouseMove(POINT{200, 150});
  winshim::test::MouseDown(winshim::test::MouseButton::kLeft);
  winshim::test::MouseUp(winshim::test::MouseButton::kLeft);
  winshim::test::Key(VK_ESCAPE);
  winshim::test::PumpUntilIdle();
  EXPECT_TRUE(SeenOf({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN}).empty());

  EXPECT_TRUE(EnableWindow(hwnd_, TRUE)) << "it was disabled";
  EXPECT_TRUE(IsWindowEnabled(hwnd_));
  winshim::test::MouseMove(POINT{210, 150});
  winshim::test::MouseDown(winshim::test::MouseButton::kLeft);
  winshim::test::MouseUp(winshim::test::MouseButton::kLeft);
  winshim::test::Key(VK_ESCAPE);
  winshim::test::PumpUntilIdle();
  // The log was not cleared after the disabled half, so this also shows that no held-back press or
  // key was delivered late.
  EXPECT_EQ(SeenOf({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN}),
            (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN}));
  EXPECT_FALSE(EnableWindow(nullptr, TRUE));
}

}  // namespace
