#include <cairo.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_window_class.h"
#include "testing/private_display.h"
#include "testing/wait.h"
#include "testing/x_screenshot.h"
#include "window_input_script.h"
#include "winshim/gdi_surface.h"
#include "winshim/test.h"
#include "winshim/windows.h"

namespace {

class X11WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ov_testing::UsePrivateDisplay()) GTEST_SKIP() << "no Xvfb";
    winshim::test::SetManualClock(true);
  }
  void TearDown() override { winshim::test::SetManualClock(false); }
};

TEST_F(X11WindowTest, TheInputScriptGivesTheSameTraceAsHeadless) {
  EXPECT_EQ(window_script::RunInputScript(), window_script::ExpectedTrace());
}

// Without a compositor (as under Xvfb) nothing blends a layered window: it shows its pixels that
// are at least half opaque, and a faint edge such as a drop shadow lets the backdrop through.
TEST_F(X11WindowTest, ALayeredWindowKeepsItsPerPixelAlphaOnTheServerAndShowsOverItsBackdrop) {
  window_test::TestWindowClass window_class(u"AlphaTestWindow", &window_test::PaintWhiteProc);
  ASSERT_TRUE(window_class.registered());
  HWND backdrop = window_class.MakePopup(50, 50, 100, 60);
  HWND layered = window_class.MakePopup(60, 60, 40, 20, WS_EX_LAYERED);
  ShowWindow(backdrop, SW_SHOWNA);
  winshim::test::PumpUntilIdle();

  ov_testing::DibCanvas canvas(40, 20);
  // Opaque red on the left, half-covering black (premultiplied 0x80000000) in the middle, a faint
  // shadow on the right.
  canvas.Paint([](int x, int) {
    return x < 20 ? 0xFFFF0000u : x < 30 ? 0x80000000u : 0x3C000000u;
  });
  ASSERT_TRUE(window_test::UpdateLayeredFrom(layered, canvas, POINT{60, 60}));
  ShowWindow(layered, SW_SHOWNA);
  winshim::test::PumpUntilIdle();

  // The server keeps the window's per-pixel alpha for a compositor to blend with.
  ov_testing::ScreenImage own = ov_testing::CaptureWindow(winshim::test::NativeWindow(layered));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(ov_testing::ScreenPixel(own.get(), 5, 10), 0xFFFF0000u);
  EXPECT_EQ(ov_testing::ScreenPixel(own.get(), 25, 10), 0x80000000u);
  // On the screen the window stands over the backdrop.
  ov_testing::ScreenImage screen = ov_testing::CaptureScreen(0, 0, 200, 200);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(ov_testing::ScreenPixel(screen.get(), 55, 55), 0xFFFFFFu) << "backdrop";
  EXPECT_EQ(ov_testing::ScreenPixel(screen.get(), 65, 70), 0xFF0000u) << "opaque part";
  EXPECT_EQ(ov_testing::ScreenPixel(screen.get(), 85, 70), 0x000000u) << "half opaque part";
  EXPECT_EQ(ov_testing::ScreenPixel(screen.get(), 95, 70), 0xFFFFFFu) << "the shadow is cut away";

  // What is painted again is shaped again: the shadow filled in shows.
  canvas.Paint([](int, int) { return 0xFFFF0000u; });
  ASSERT_TRUE(window_test::UpdateLayeredFrom(layered, canvas, POINT{60, 60}));
  winshim::test::PumpUntilIdle();
  EXPECT_TRUE(ov_testing::WaitUntil([] {
    ov_testing::ScreenImage again = ov_testing::CaptureScreen(0, 0, 200, 200);
    return again && ov_testing::ScreenPixel(again.get(), 95, 70) == 0xFF0000u;
  }));

  DestroyWindow(layered);
  DestroyWindow(backdrop);
}

LRESULT RedFrameProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCHITTEST) {
    POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    ScreenToClient(hwnd, &point);
    return point.y < 20 ? HTCAPTION : HTCLIENT;
  }
  if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wparam, lparam);
  window_test::PaintSolid(hwnd, 1, 0, 0);
  return 0;
}

TEST_F(X11WindowTest, DraggingTheCaptionMovesTheXWindowWithoutAWindowManager) {
  window_test::TestWindowClass window_class(u"RedFrame", &RedFrameProc);
  ASSERT_TRUE(window_class.registered());
  HWND hwnd = window_class.MakePopup(100, 100, 200, 150);
  ShowWindow(hwnd, SW_SHOW);
  winshim::test::PumpUntilIdle();
  winshim::test::MouseMove(POINT{150, 110});
  winshim::test::PumpUntilIdle();
  winshim::test::MouseDown(winshim::test::MouseButton::kLeft);
  winshim::test::PumpUntilIdle();
  winshim::test::MouseMove(POINT{180, 150});
  winshim::test::PumpUntilIdle();
  winshim::test::MouseUp(winshim::test::MouseButton::kLeft);
  winshim::test::PumpUntilIdle();

  RECT rect{};
  GetWindowRect(hwnd, &rect);
  EXPECT_EQ(rect.left, 130);
  EXPECT_EQ(rect.top, 140);
  ov_testing::ScreenImage screen = ov_testing::CaptureScreen(0, 0, 400, 400);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(ov_testing::ScreenPixel(screen.get(), 325, 285), 0xFF0000u) << "new bottom right";
  EXPECT_NE(ov_testing::ScreenPixel(screen.get(), 105, 105), 0xFF0000u) << "old top left";
  DestroyWindow(hwnd);
}

}  // namespace
