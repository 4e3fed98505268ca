/*
 * Runs windows on the headless backend with a hand-driven clock and checks which messages injected
 * input, painting, tracking and dragging produce. Input from the winshim::test calls is delivered
 * by PumpUntilIdle to a window procedure, which appends each message to the global g_seen, and the
 * tests then count or inspect that list. Since g_seen outlives a single test, the fixtures clear
 * it in SetUp, and tests clear it again just before the step they measure. Counts taken before a
 * pump miss whatever is still queued.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_window_class.h"
#include "testing/dib_canvas.h"
#include "window_input_script.h"
#include "winshim/gdi_surface.h"
#include "winshim/test.h"
#include "winshim/windows.h"

namespace {

// Base of the fixtures below. The clock setting lives outside the fixture object, so TearDown has
// to switch it back for tests that follow.
class HeadlessWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(winshim::test::UseBackend("headless"));
    winshim::test::SetManualClock(true);
  }
  void TearDown() override { winshim::test::SetManualClock(false); }
};

TEST_F(HeadlessWindowTest, InjectedInputArrivesAsMessagesInWin32Order) {
  // Compares whole traces, so a missing, extra or reordered entry fails.
  EXPECT_EQ(window_script::RunInputScript(), window_script::ExpectedTrace());
}

}  // namespace

namespace {

// lparam is kept as a bare number. Where a message passes a pointer in it, as WM_GETMINMAXINFO
// does, it must not be followed once the procedure has returned.
struct Seen {
  HWND hwnd;
  UINT message;
  LPARAM lparam;
};
std::vector<Seen> g_seen;
RECT g_painted{};

LRESULT WatchingProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  g_seen.push_back(Seen{hwnd, message, lparam});
  if (message == WM_PAINT) {
    // Must come before the painting, which empties the update region. g_painted therefore holds
    // the area of the latest WM_PAINT.
    GetUpdateRect(hwnd, &g_painted, FALSE);
    window_test::PaintSolid(hwnd, 0, 0, 1);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

int CountSeen(UINT message) {
  int count = 0;
  for (const Seen& seen : g_seen) count += seen.message == message;
  return count;
}

// window_class_ is constructed with the fixture, before SetUp selects the backend, so SetUp can
// only check that registration worked. Derived teardown destroys the windows before the base
// restores the clock.
class FramedWindowTest : public HeadlessWindowTest {
 protected:
  void SetUp() override {
    HeadlessWindowTest::SetUp();
    g_seen.clear();
    g_painted = RECT{};
    ASSERT_TRUE(window_class_.registered());
  }
  void TearDown() override {
    // Some tests destroy their windows themselves, so stale handles are skipped.
    for (HWND hwnd : windows_)
      if (IsWindow(hwnd)) DestroyWindow(hwnd);
    HeadlessWindowTest::TearDown();
  }
  // Returns a window that is still hidden and records it for TearDown. A null handle may be
  // recorded too, since IsWindow rejects it there.
  HWND Make(DWORD ex_style, int x, int y, int width, int height) {
    HWND hwnd = window_class_.MakePopup(x, y, width, height, ex_style);
    windows_.push_back(hwnd);
    return hwnd;
  }
  window_test::TestWindowClass window_class_{u"FramedWindow", &WatchingProc};
  std::vector<HWND> windows_;
};

TEST_F(FramedWindowTest, AWindowShownForTheFirstTimePaintsAllOfItselfOnce) {
  HWND hwnd = Make(0, 10, 10, 40, 30);
  ASSERT_NE(hwnd, nullptr);
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(CountSeen(WM_PAINT), 0) << "created hidden";
  ShowWindow(hwnd, SW_SHOWNA);
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(CountSeen(WM_PAINT), 1);
  EXPECT_EQ(g_painted.right, 40);
  EXPECT_EQ(g_painted.bottom, 30);
  // The last pixel of a 40x30 window, which shows that painting reached the far corner.
  EXPECT_EQ(winshim::test::WindowPixel(hwnd, 39, 29), 0xFF0000FFu);

  // Right and bottom are exclusive. The rectangle is pending until the pump delivers WM_PAINT, and
  // after that GetUpdateRect must report nothing left.
  RECT part{5, 5, 10, 8};
  InvalidateRect(hwnd, &part, FALSE);
  RECT update{};
  EXPECT_TRUE(GetUpdateRect(hwnd, &update, FALSE));
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(CountSeen(WM_PAINT), 2);
  EXPECT_EQ(g_painted.left, 5);
  EXPECT_EQ(g_painted.bottom, 8);
  EXPECT_FALSE(GetUpdateRect(hwnd, &update, FALSE));
}

TEST_F(FramedWindowTest, ALayeredWindowKeepsPerPixelAlphaTimesTheConstantAlpha) {
  HWND hwnd = Make(WS_EX_LAYERED, 0, 0, 1, 1);
  ShowWindow(hwnd, SW_SHOWNA);
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(CountSeen(WM_PAINT), 0) << "layered windows are not painted from update regions";

  ov_testing::DibCanvas canvas(20, 10);
  // Left half opaque red, right half half-transparent green (premultiplied).
  canvas.Paint([](int x, int) { return x < 10 ? 0xFFFF0000u : 0x80008000u; });
  POINT position{100, 50};
  SIZE size{20, 10};
  POINT origin{0, 0};
  struct Case {
    BYTE constant_alpha;
    uint32_t left;
    uint32_t right;
  };
  // A constant alpha of 128 scales the stored channels, alpha included: 0xFF * 128 / 255 is 0x80,
  // and 0x80 * 128 / 255 is about 64, or 0x40.
  const Case cases[] = {{255, 0xFFFF0000u, 0x80008000u}, {128, 0x80800000u, 0x40004000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.constant_alpha));
    BLENDFUNCTION blend{AC_SRC_OVER, 0, c.constant_alpha, AC_SRC_ALPHA};
    ASSERT_TRUE(UpdateLayeredWindow(hwnd, nullptr, &position, &size, canvas.dc(), &origin, 0,
                                    &blend, ULW_ALPHA));
    EXPECT_EQ(winshim::test::WindowPixel(hwnd, 2, 5), c.left);
    EXPECT_EQ(winshim::test::WindowPixel(hwnd, 15, 5), c.right);
  }
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  EXPECT_EQ(rect.left, 100);
  EXPECT_EQ(rect.bottom, 60);
  // The first update grows the window from 1x1 to 20x10. The second keeps that size and must not
  // send WM_SIZE again.
  EXPECT_EQ(CountSeen(WM_SIZE), 1);
}

TEST_F(FramedWindowTest, AWindowDestroyedWithInputQueuedForItLosesTheInputQuietly) {
  HWND doomed = Make(0, 0, 0, 50, 50);
  HWND other = Make(0, 100, 0, 50, 50);
  // SW_SHOW activates this window, so the key goes to it, while SW_SHOWNA shows the other one
  // without activation. The pointer position (10, 10) also lies in the doomed window.
  ShowWindow(doomed, SW_SHOW);
  ShowWindow(other, SW_SHOWNA);
  winshim::test::PumpUntilIdle();
  winshim::test::MouseMove(POINT{10, 10});
  winshim::test::Key('Q');
  InvalidateRect(doomed, nullptr, FALSE);
  PostMessageW(doomed, WM_USER, 0, 0);
  PostMessageW(other, WM_USER, 0, 0);
  ASSERT_TRUE(DestroyWindow(doomed));
  // Clears after DestroyWindow, because destruction itself sends messages to the doomed window.
  // Whatever arrives from here on must belong to the other one.
  g_seen.clear();
  winshim::test::PumpUntilIdle();
  for (const Seen& seen : g_seen) EXPECT_EQ(seen.hwnd, other) << seen.message;
  EXPECT_EQ(CountSeen(WM_USER), 1);
  // Focus is dropped, not handed to the surviving window.
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(FramedWindowTest, HoverWaitsForThePointerToRestWithinFourByFourPixels) {
  struct Case {
    const char* what;
    int nudge;  // pixels moved right after tracking starts, halfway through the hover time
    int hovers_at_hover_time;
  };
  // From x = 50, a nudge of 2 stays within the hover rectangle and one of 3 leaves it. Leaving
  // restarts the 100 ms wait at 50 ms, so that hover is due at 150 ms instead of 100.
  const Case cases[] = {{"still", 0, 1}, {"within the rectangle", 2, 1}, {"out of it", 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND hwnd = Make(0, 0, 0, 100, 100);
    ShowWindow(hwnd, SW_SHOWNA);
    winshim::test::MouseMove(POINT{50, 50});
    winshim::test::PumpUntilIdle();
    g_seen.clear();
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_HOVER, hwnd, 100};
    ASSERT_TRUE(TrackMouseEvent(&track));
    winshim::test::AdvanceClock(50);
    winshim::test::MouseMove(POINT{50 + c.nudge, 50});
    winshim::test::AdvanceClock(50);
    winshim::test::PumpUntilIdle();
    EXPECT_EQ(CountSeen(WM_MOUSEHOVER), c.hovers_at_hover_time);
    winshim::test::AdvanceClock(50);
    winshim::test::PumpUntilIdle();
    // The two cases that fired at 100 ms must still show one message, since a hover request ends
    // when it fires.
    EXPECT_EQ(CountSeen(WM_MOUSEHOVER), 1) << "once, after resting the full time";
    // The next case puts its window in the same place, so this one has to go first.
    DestroyWindow(hwnd);
  }
}

TEST_F(FramedWindowTest, LeaveTrackingOutsideTheWindowReportsTheLeaveAtOnce) {
  HWND hwnd = Make(0, 0, 0, 100, 100);
  ShowWindow(hwnd, SW_SHOWNA);
  // The pointer is outside before tracking is requested, so no later movement can trigger the
  // message. The request itself has to.
  winshim::test::MouseMove(POINT{500, 500});
  winshim::test::PumpUntilIdle();
  g_seen.clear();
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, HOVER_DEFAULT};
  ASSERT_TRUE(TrackMouseEvent(&track));
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(CountSeen(WM_MOUSELEAVE), 1);
}

TEST_F(FramedWindowTest, TheKeyTableFollowsTheInput) {
  HWND hwnd = Make(0, 0, 0, 100, 100);
  ShowWindow(hwnd, SW_SHOW);
  winshim::test::KeyDown(VK_CONTROL);
  // A negative value means the down bit is set. Nothing is pumped after KeyDown, so both functions
  // must already reflect the injected key.
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);
  EXPECT_LT(GetAsyncKeyState(VK_CONTROL), 0);
  g_seen.clear();
  winshim::test::Key('C');
  winshim::test::PumpUntilIdle();
  // Ctrl+letter types the control character.
  bool got_char = false;
  for (const Seen& seen : g_seen) got_char |= seen.message == WM_CHAR;
  EXPECT_TRUE(got_char);
  winshim::test::KeyUp(VK_CONTROL);
  // Zero is stricter than not negative: the toggle bit has to be clear as well.
  EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
}

}  // namespace

namespace {

// A skinned frame: a 20 px caption, a 5 px size box in the bottom-right corner, at least 100x80.
LRESULT SkinnedFrameProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  g_seen.push_back(Seen{hwnd, message, lparam});
  if (message == WM_NCHITTEST) {
    // Hit tests carry screen coordinates, and the macros keep their sign. They are converted
    // because the caption and size box are defined relative to the client area.
    POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    ScreenToClient(hwnd, &point);
    RECT client;
    GetClientRect(hwnd, &client);
    if (point.x >= client.right - 5 && point.y >= client.bottom - 5) return HTBOTTOMRIGHT;
    return point.y < 20 ? HTCAPTION : HTCLIENT;
  }
  if (message == WM_GETMINMAXINFO) {
    // Only the minimum is changed, so the other limits stay as the sender filled them in.
    reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = POINT{100, 80};
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

class MoveSizeLoopTest : public HeadlessWindowTest {
 protected:
  void SetUp() override {
    HeadlessWindowTest::SetUp();
    g_seen.clear();
    ASSERT_TRUE(window_class_.registered());
    // Covers x from 100 to 300 and y from 100 to 250 on the screen, which the drag coordinates in
    // the tests depend on.
    hwnd_ = window_class_.MakePopup(100, 100, 200, 150);
    ShowWindow(hwnd_, SW_SHOW);
    winshim::test::PumpUntilIdle();
  }
  void TearDown() override {
    DestroyWindow(hwnd_);
    HeadlessWindowTest::TearDown();
  }
  // Pumps after the first move and after the press, so the press is handled at the starting point
  // before the pointer travels. Two moves then follow, one to the midpoint and one to the target,
  // before the release.
  void Drag(POINT from, POINT to) {
    winshim::test::MouseMove(from);
    winshim::test::PumpUntilIdle();
    winshim::test::MouseDown(winshim::test::MouseButton::kLeft);
    winshim::test::PumpUntilIdle();
    winshim::test::MouseMove(POINT{(from.x + to.x) / 2, (from.y + to.y) / 2});
    winshim::test::MouseMove(to);
    winshim::test::PumpUntilIdle();
    winshim::test::MouseUp(winshim::test::MouseButton::kLeft);
    winshim::test::PumpUntilIdle();
  }
  RECT Rect() const {
    RECT rect{};
    GetWindowRect(hwnd_, &rect);
    return rect;
  }
  window_test::TestWindowClass window_class_{u"SkinnedFrame", &SkinnedFrameProc};
  HWND hwnd_ = nullptr;
};

TEST_F(MoveSizeLoopTest, DraggingTheCaptionMovesTheWindowWithoutMouseMessages) {
  g_seen.clear();
  Drag(POINT{150, 110}, POINT{180, 150});
  RECT rect = Rect();
  // The pointer travels by (30, 40), so the corner goes from (100, 100) to (130, 140).
  EXPECT_EQ(rect.left, 130);
  EXPECT_EQ(rect.top, 140);
  EXPECT_EQ(rect.right - rect.left, 200);
  EXPECT_EQ(CountSeen(WM_ENTERSIZEMOVE), 1);
  EXPECT_EQ(CountSeen(WM_EXITSIZEMOVE), 1);
  EXPECT_EQ(CountSeen(WM_MOUSEMOVE), 0);
  EXPECT_EQ(CountSeen(WM_SIZE), 0);
  EXPECT_EQ(GetCapture(), nullptr);
  // Afterwards the pointer is an ordinary pointer again.
  winshim::test::MouseMove(POINT{200, 200});
  winshim::test::PumpUntilIdle();
  // With the window now at (130, 140), the point (200, 200) is (70, 60) inside it, below the
  // caption, so it counts as client area.
  EXPECT_EQ(CountSeen(WM_MOUSEMOVE), 1);
}

TEST_F(MoveSizeLoopTest, DraggingTheSizeBoxResizesWithinTheTrackingLimits) {
  struct Case {
    POINT to;
    LONG width;
    LONG height;
  };
  // The box's corner is at (298, 248): grow, then shrink below the 100x80 minimum.
  const Case cases[] = {{{348, 268}, 250, 170}, {{0, 0}, 100, 80}};
  for (const Case& c : cases) {
    RECT before = Rect();
    g_seen.clear();
    // Starts 2 pixels inside the corner, within the 5-pixel box. The first drag adds (50, 20) to
    // 200x150. The second starts from the enlarged window and would give a negative size, so the
    // minimum applies.
    Drag(POINT{before.right - 2, before.bottom - 2}, c.to);
    RECT rect = Rect();
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 100);
    EXPECT_EQ(rect.right - rect.left, c.width);
    EXPECT_EQ(rect.bottom - rect.top, c.height);
    // One query per drag: the limits are not asked for again on the second move.
    EXPECT_EQ(CountSeen(WM_GETMINMAXINFO), 1);
    // Fatal, so that g_seen is known to hold an element before it is indexed.
    ASSERT_GE(CountSeen(WM_SIZE), 1);
    EXPECT_EQ(g_seen[0].message, WM_NCHITTEST);
  }
}

}  // namespace
