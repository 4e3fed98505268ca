/*
 * Scrolls a list in a real X window with the mouse wheel and compares screen captures taken before
 * and after. The clock is manual, so time passes in the test when Advance moves it, and
 * timer-driven work gets its turn there. Each wheel notch is therefore followed by a pump and an
 * Advance before the next one is sent. The captures start at the window's corner, so pixel
 * coordinates in them are window coordinates.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testing/private_display.h"
#include "testing/wait.h"
#include "testing/x_screenshot.h"
#include "ui/animation/timer_manager.h"
#include "ui/box/vbox.h"
#include "ui/box/vlayout.h"
#include "ui/core/window.h"
#include "ui/list/list_box.h"
#include "ui/list/list_label_element.h"
#include "ui/resources/global_registry.h"
#include "winshim/test.h"

namespace ui {
namespace {

class ListWindow : public Window {
 public:
  std::u16string GetClassName() const override { return u"UiX11ListWindow"; }
};

// Runs the timer manager's wakes for `milliseconds` of the standing clock.
void Advance(unsigned milliseconds) {
  DWORD thread = GetCurrentThreadId();
  // Steps are whole, so the time is rounded up to a multiple of 16: Advance(100) takes 7 steps and
  // moves the clock by 112.
  for (unsigned done = 0; done < milliseconds; done += 16) {
    winshim::test::AdvanceClock(16);
    // The wake may arrive a little after the clock has moved, so wait for it before pumping. With
    // no timer left there is no wake to wait for, and the step ends at once.
    ov_testing::WaitUntil([thread] {
      return winshim::test::CountPostedMessages(thread, kTimerWakeMessage) > 0 ||
             winshim::test::MultimediaTimerDelays().empty();
    });
    winshim::test::PumpUntilIdle();
  }
}

// A list of 30 rows of 30 pixels in a real X window, scrolled by three wheel notches on the X
// server: the rows on the screen move up by three. With OV_UI_LIST_SCREENSHOT set, the window
// is also written there as a PNG.
TEST(UiX11ListTest, TheWheelScrollsAListOnTheScreen) {
  if (!ov_testing::UsePrivateDisplay()) GTEST_SKIP() << "no Xvfb";
  winshim::test::SetManualClock(true);
  GlobalRegistry::SetTextColorValue(u"white", u"#FFFFFFFF");
  GlobalRegistry::SetTextColorValue(u"row", u"#FFDDE8F5");
  GlobalRegistry::SetTextColorValue(u"selected", u"#FF3070C0");
  GlobalRegistry::SetTextColorValue(u"text", u"#FF202020");
  auto* root = new VBox();
  root->SetBackgroundColor(u"white");
  auto* list = new ListBox(new VLayout());
  list->SetAttribute(u"vscrollbar", u"true");
  list->SetAttribute(u"itembkcolor", u"row");
  list->SetAttribute(u"itemaltbk", u"true");
  list->SetAttribute(u"itemselectedbkcolor", u"selected");
  list->SetAttribute(u"itemtextcolor", u"text");
  list->SetAttribute(u"itemselectedtextcolor", u"white");
  list->SetAttribute(u"itemtextpadding", u"10,0,10,0");
  for (int i = 0; i < 30; ++i) {
    auto* item = new ListLabelElement();
    item->SetFixedWidth(kSizeStretch);
    item->SetFixedHeight(30);
    std::string text = "Component " + std::to_string(i + 1);
    // Copying char by char into UTF-16 is correct here because the text is plain ASCII.
    item->SetText(std::u16string(text.begin(), text.end()));
    list->Add(item);
  }
  root->Add(list);
  ListWindow window;
  window.Shadow().SetAttached(false);
  HWND hwnd = window.Create(nullptr, u"list", WS_POPUP, 0, false, RECT{20, 20, 260, 260});
  ASSERT_NE(hwnd, nullptr);
  window.AttachRootControl(root);
  ShowWindow(hwnd, SW_SHOW);
  winshim::test::PumpUntilIdle();
  // Row 4 covers y 120 to 150 in a window 240 high, so it is in view both before the scroll and
  // after it, when it has moved up to 30.
  list->SelectIndex(4, false, true);
  winshim::test::PumpUntilIdle();

  ov_testing::ScreenImage before = ov_testing::CaptureScreen(20, 20, 240, 240);
  ASSERT_NE(before, nullptr);
  // Rows alternate from row 0 in the "row" colour; y 5, 35 and 125 fall in rows 0, 1 and 4, and
  // the selection colour wins over the alternation.
  EXPECT_EQ(ov_testing::ScreenPixel(before.get(), 200, 5), 0xDDE8F5u) << "row 0";
  EXPECT_EQ(ov_testing::ScreenPixel(before.get(), 200, 35), 0xFFFFFFu) << "row 1 (alternate)";
  EXPECT_EQ(ov_testing::ScreenPixel(before.get(), 200, 125), 0x3070C0u) << "row 4, selected";

  // The X server sends wheel input to the window under the pointer, so the pointer must be over
  // the list first.
  winshim::test::MouseMove(POINT{120, 120});
  for (int notch = 0; notch < 3; ++notch) {
    winshim::test::Wheel(-120);
    winshim::test::PumpUntilIdle();
    Advance(100);
  }
  // Three notches of 30 pixels each; y 5 in the window now shows content at 95, which is row 3.
  EXPECT_EQ(list->ScrollPosition().cy, 90);
  ov_testing::ScreenImage after = ov_testing::CaptureScreen(20, 20, 240, 240);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(ov_testing::ScreenPixel(after.get(), 200, 5), 0xFFFFFFu) << "row 3 at the top";
  EXPECT_EQ(ov_testing::ScreenPixel(after.get(), 200, 35), 0x3070C0u) << "row 4, selected";
  EXPECT_EQ(ov_testing::ScreenPixel(after.get(), 200, 65), 0xFFFFFFu) << "row 5";
  EXPECT_EQ(ov_testing::ScreenPixel(after.get(), 200, 95), 0xDDE8F5u) << "row 6";
  if (const char* path = std::getenv("OV_UI_LIST_SCREENSHOT")) {
    EXPECT_TRUE(ov_testing::WriteScreenPng(after.get(), path));
  }

  DestroyWindow(hwnd);
  // Pending timer work runs out while the clock is still manual and the colours are still
  // registered.
  Advance(64);
  GlobalRegistry::ResetTablesForTesting();
  winshim::test::SetManualClock(false);
}

}  // namespace
}  // namespace ui
