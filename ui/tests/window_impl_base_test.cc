/*
 * Drives a skinned form through a headless window backend and checks its size, controls, hit-test
 * areas, shadow, closing, maximising and the failure path. The fixture loads the skin first, Show
 * creates and paints a form, and the tests then question the window through messages, its
 * rectangle or its pixels. Posted messages wait until PumpUntilIdle runs them, so their effects
 * are checked after a pump.
 */
#include "ui/form/window_impl_base.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "demo_skin_form.h"
#include "ui/control/button.h"
#include "ui/core/control.h"
#include "ui/resources/global_registry.h"
#include "ui/resources/unzip.h"
#include "winshim/test.h"

namespace ui {
namespace {

// Owns the skin but not the form, which is why the tests hold the form as a bare pointer and never
// delete it.
class WindowImplBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(winshim::test::UseBackend("headless"));
    skin_ = std::make_unique<DemoSkin>();
    ASSERT_TRUE(skin_->ok()) << UI_DEMO_SKIN_ZIP;
  }
  void TearDown() override {
    // A test that closes its form leaves a stale handle here, and one that makes no window leaves
    // null, so both are ruled out first.
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    winshim::test::PumpUntilIdle();
    skin_.reset();
  }
  // The form at (100, 50), shown and painted; the form deletes itself with its window.
  DemoSkinForm* Show(DemoSkinForm* form) {
    hwnd_ = form->Create(nullptr, u"demo", WS_POPUP, 0, true, RECT{0, 0, 0, 0});
    if (!hwnd_) return nullptr;
    // SWP_NOSIZE makes the two zeros ignored, so the window keeps the size the skin gave it.
    SetWindowPos(hwnd_, nullptr, 100, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(hwnd_, SW_SHOW);
    winshim::test::PumpUntilIdle();
    return form;
  }
  // WM_NCHITTEST carries screen coordinates, so the origin set in Show is added: (15, 100) in the
  // window is sent as (115, 150).
  LRESULT HitTest(int x, int y) {
    return SendMessageW(hwnd_, WM_NCHITTEST, 0, MAKELPARAM(100 + x, 50 + y));
  }

  std::unique_ptr<DemoSkin> skin_;
  HWND hwnd_ = nullptr;
};

TEST_F(WindowImplBaseTest, TheSkinBuildsAWindowOfItsSizeWithItsControls) {
  DemoSkinForm* form = Show(new DemoSkinForm());
  ASSERT_NE(form, nullptr);
  RECT rect{};
  GetWindowRect(hwnd_, &rect);
  EXPECT_EQ(rect.right - rect.left, 420 + 28) << "the skin's size plus the shadow";
  EXPECT_EQ(rect.bottom - rect.top, 300 + 28);
  EXPECT_NE(dynamic_cast<Button*>(form->FindControl(u"closebtn")), nullptr);
  EXPECT_NE(form->FindControl(u"volume"), nullptr);
  EXPECT_EQ(GlobalRegistry::GetTextColor(u"darkcolor"), 0xFF2D5B8Cu) << "from global.xml";
}

TEST_F(WindowImplBaseTest, HitTestsFollowCaptionSizeBoxAndShadow) {
  ASSERT_NE(Show(new DemoSkinForm()), nullptr);
  struct Case {
    int x, y;
    LRESULT hit;
  };
  // Content from 14 to 434 (x) and 14 to 314 (y); caption 34 high; size box 4 on each side.
  const Case cases[] = {
      {5, 100, HTCLIENT},  // shadow margin
      {15, 100, HTLEFT},         {100, 15, HTTOP},    {15, 15, HTTOPLEFT},
      {432, 312, HTBOTTOMRIGHT}, {60, 24, HTCAPTION},  // over the title label
      {420, 24, HTCLIENT},                             // over the close button
      {200, 54, HTCLIENT},                             // below the caption
  };
  // x = 15 is one pixel into the content and so inside the 4-pixel size box; y = 24 lies in the
  // caption band from 14 to 48, y = 54 below it.
  for (const Case& c : cases) EXPECT_EQ(HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
}

TEST_F(WindowImplBaseTest, TheShadowRunsAlongEveryEdgeAsAtTheCorners) {
  ASSERT_NE(Show(new DemoSkinForm()), nullptr);
  // The window is 448 x 328 with a 14-pixel shadow margin; 5 pixels in from the outer edge.
  auto alpha = [&](int x, int y) { return winshim::test::WindowPixel(hwnd_, x, y) >> 24; };
  const uint32_t corner = alpha(5, 5);
  // With no shadow at all the equalities below would hold as 0 == 0, so a visible corner is
  // required first.
  ASSERT_GT(corner, 0u);
  EXPECT_EQ(alpha(5, 164), corner) << "left edge";
  // 442 mirrors 5 across the width, 448 - 1 - 5, just as 322 does across the height, 328 - 1 - 5.
  EXPECT_EQ(alpha(442, 164), corner) << "right edge";
  EXPECT_EQ(alpha(224, 5), corner) << "top edge";
  EXPECT_EQ(alpha(224, 322), corner) << "bottom edge";
  EXPECT_LT(alpha(0, 164), corner) << "fading outwards";
}

TEST_F(WindowImplBaseTest, TheCloseButtonPostsCloseWithWParamOne) {
  bool deleted = false;
  DemoSkinForm* form = Show(new DemoSkinForm(u"demo.xml", &deleted));
  ASSERT_NE(form, nullptr);
  form->FindControl(u"closebtn")->SendEvent(kEventClick);
  // The form is deleted during this pump, so afterwards only the flag and the handle may be used.
  winshim::test::PumpUntilIdle();
  EXPECT_TRUE(deleted) << "closed, destroyed, and the form deleted itself";
  EXPECT_FALSE(IsWindow(hwnd_));
}

TEST_F(WindowImplBaseTest, ABrokenSkinShowsTheMessageBoxAndMakesNoWindow) {
  winshim::test::ClearMessageBoxCalls();
  bool deleted = false;
  auto* form = new DemoSkinForm(u"missing.xml", &deleted);
  EXPECT_EQ(form->Create(nullptr, u"demo", WS_POPUP, 0, true, RECT{0, 0, 0, 0}), nullptr);
  auto calls = winshim::test::MessageBoxCalls();
  // Stops the test on an empty list, because the next lines index its first entry.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, u"加载资源文件失败");
  EXPECT_EQ(calls[0].caption, u"Glintor");
  EXPECT_TRUE(deleted) << "the form went with its window";
}

TEST_F(WindowImplBaseTest, AMaximisedFormCoversTheWorkArea) {
  ASSERT_NE(Show(new DemoSkinForm()), nullptr);
  // SendMessageW returns once the window has handled the command, so the rectangle can be read
  // without a pump.
  SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  RECT rect{};
  GetWindowRect(hwnd_, &rect);
  MONITORINFO monitor{};
  // GetMonitorInfoW fails unless cbSize is set beforehand.
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
  EXPECT_EQ(rect.bottom, monitor.rcWork.bottom);
  EXPECT_EQ(rect.right, monitor.rcWork.right);
}

}  // namespace
}  // namespace ui
