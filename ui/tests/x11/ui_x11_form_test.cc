#include <gtest/gtest.h>

#include <memory>

#include "demo_skin_form.h"
#include "testing/private_display.h"
#include "testing/x_screenshot.h"
#include "ui/core/control.h"
#include "winshim/test.h"

namespace ui {
namespace {

// The demo form on a real X server: it drags by its caption, sizes by its size box within its
// minimum size, and closes by its close button.
TEST(UiX11FormTest, TheDemoFormDragsSizesAndCloses) {
  if (!ov_testing::UsePrivateDisplay()) GTEST_SKIP() << "no Xvfb";
  winshim::test::SetManualClock(true);
  {
    DemoSkin skin;
    ASSERT_TRUE(skin.ok());
    bool deleted = false;
    auto* form = new DemoSkinForm(u"demo.xml", &deleted);
    HWND hwnd = form->Create(nullptr, u"demo", WS_POPUP, 0, true, RECT{0, 0, 0, 0});
    ASSERT_NE(hwnd, nullptr);
    SetWindowPos(hwnd, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(hwnd, SW_SHOW);
    winshim::test::PumpUntilIdle();
    auto drag = [](POINT from, POINT to) {
      winshim::test::MouseMove(from);
      winshim::test::PumpUntilIdle();
      winshim::test::MouseDown(winshim::test::MouseButton::kLeft);
      winshim::test::PumpUntilIdle();
      winshim::test::MouseMove(to);
      winshim::test::PumpUntilIdle();
      winshim::test::MouseUp(winshim::test::MouseButton::kLeft);
      winshim::test::PumpUntilIdle();
    };
    // The caption: over the title, 10 px below the content's top (content at 14, 14).
    drag(POINT{100 + 70, 100 + 24}, POINT{100 + 120, 100 + 64});
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    EXPECT_EQ(rect.left, 150);
    EXPECT_EQ(rect.top, 140);
    // The bottom-right size box, pulled far inwards: the window stops at its minimum size.
    drag(POINT{rect.right - 15, rect.bottom - 15}, POINT{rect.left + 20, rect.top + 20});
    GetWindowRect(hwnd, &rect);
    EXPECT_EQ(rect.right - rect.left, 320 + 28);
    EXPECT_EQ(rect.bottom - rect.top, 240 + 28);
    // The screen shows the form's title bar colour where the caption is.
    ov_testing::ScreenImage screen = ov_testing::CaptureScreen(0, 0, 600, 500);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(ov_testing::ScreenPixel(screen.get(), rect.left + 200, rect.top + 20), 0x2D5B8Cu);

    Control* close = form->FindControl(u"closebtn");
    ASSERT_NE(close, nullptr);
    RECT button = close->GetPos();
    winshim::test::MouseMove(POINT{rect.left + (button.left + button.right) / 2,
                                   rect.top + (button.top + button.bottom) / 2});
    winshim::test::MouseDown(winshim::test::MouseButton::kLeft);
    winshim::test::MouseUp(winshim::test::MouseButton::kLeft);
    winshim::test::PumpUntilIdle();
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(IsWindow(hwnd));
  }
  winshim::test::SetManualClock(false);
}

}  // namespace
}  // namespace ui
