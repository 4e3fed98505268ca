#include <gtest/gtest.h>

#include <string>

#include "testing/private_display.h"
#include "testing/x_screenshot.h"
#include "ui/box/box.h"
#include "ui/box/hbox.h"
#include "ui/box/vbox.h"
#include "ui/core/control.h"
#include "ui/core/window.h"
#include "ui/resources/global_registry.h"
#include "winshim/test.h"

namespace ui {
namespace {

class ScreenshotWindow : public Window {
 public:
  std::u16string GetClassName() const override { return u"UiScreenshotWindow"; }
};

Control* Bar(int height, const char16_t* colour) {
  auto* control = new Control();
  control->SetFixedHeight(height);
  control->SetBackgroundColor(colour);
  return control;
}

// A tree of boxes in a real X window: a header, a row of a fixed, a stretched and a hovered
// cell, and a body, read back from the screen.
TEST(UiX11WindowTest, ABoxTreeLaysOutPaintsAndHoversOnTheScreen) {
  if (!ov_testing::UsePrivateDisplay()) GTEST_SKIP() << "no Xvfb";
  winshim::test::SetManualClock(true);
  GlobalRegistry::SetTextColorValue(u"red", u"#FFFF0000");
  GlobalRegistry::SetTextColorValue(u"green", u"#FF00FF00");
  GlobalRegistry::SetTextColorValue(u"blue", u"#FF0000FF");
  GlobalRegistry::SetTextColorValue(u"white", u"#FFFFFFFF");
  auto* root = new VBox();
  root->SetBackgroundColor(u"white");
  root->Add(Bar(30, u"red"));
  auto* row = new HBox();
  row->SetFixedHeight(40);
  row->GetLayout()->SetChildMargin(10);
  auto* fixed = new Control();
  fixed->SetFixedWidth(50);
  fixed->SetBackgroundColor(u"blue");
  auto* stretched = new Control();
  stretched->SetBackgroundColor(u"green");
  auto* hovered = new Control();
  hovered->SetFixedWidth(40);
  hovered->SetStateColor(kControlStateNormal, u"blue");
  hovered->SetStateColor(kControlStatePushed, u"red");
  row->Add(fixed);
  row->Add(stretched);
  row->Add(hovered);
  root->Add(row);
  ScreenshotWindow window;
  window.Shadow().SetAttached(false);
  HWND hwnd = window.Create(nullptr, u"boxes", WS_POPUP, 0, false, RECT{20, 20, 220, 120});
  ASSERT_NE(hwnd, nullptr);
  window.AttachRootControl(root);
  ShowWindow(hwnd, SW_SHOW);
  winshim::test::PumpUntilIdle();

  ov_testing::ScreenImage screen = ov_testing::CaptureScreen(0, 0, 300, 200);
  ASSERT_NE(screen, nullptr);
  // Header, then the row at y 50..90 (window y 30..70): 50 blue, 10 gap, stretched green, 10
  // gap, 40 for the last cell; the body below stays white.
  EXPECT_EQ(ov_testing::ScreenPixel(screen.get(), 25, 25), 0xFF0000u);
  EXPECT_EQ(ov_testing::ScreenPixel(screen.get(), 30, 60), 0x0000FFu);
  EXPECT_EQ(ov_testing::ScreenPixel(screen.get(), 75, 60), 0xFFFFFFu) << "child margin";
  EXPECT_EQ(ov_testing::ScreenPixel(screen.get(), 100, 60), 0x00FF00u);
  EXPECT_EQ(ov_testing::ScreenPixel(screen.get(), 200, 60), 0x0000FFu);
  EXPECT_EQ(ov_testing::ScreenPixel(screen.get(), 100, 100), 0xFFFFFFu);

  // Pressing the last cell turns it red through its pushed colour, on the screen too.
  winshim::test::MouseMove(POINT{200, 60});
  winshim::test::MouseDown(winshim::test::MouseButton::kLeft);
  winshim::test::PumpUntilIdle();
  screen = ov_testing::CaptureScreen(0, 0, 300, 200);
  EXPECT_EQ(hovered->GetState(), kControlStatePushed);
  EXPECT_EQ(ov_testing::ScreenPixel(screen.get(), 200, 60), 0xFF0000u);
  winshim::test::MouseUp(winshim::test::MouseButton::kLeft);
  winshim::test::PumpUntilIdle();

  DestroyWindow(hwnd);
  GlobalRegistry::ResetTablesForTesting();
  winshim::test::SetManualClock(false);
}

}  // namespace
}  // namespace ui
