// The setup window on a real X server with input through XTest: its close button, clicked during
// the install, raises the stop question, whose "继续安装", clicked with the pointer, lets the
// install go on; the end of a good install is on the screen before the window closes. With
// VOKINST_SCREENSHOT_DIR set, the window's pages and the question are saved there.

#include <cstdlib>
#include <string>

#include "setup_form_test_support.h"
#include "testing/private_display.h"
#include "testing/x_screenshot.h"

namespace {

using setup_test::U8;

class SetupFormX11Test : public setup_test::SetupFormFixture {
 protected:
  void SetUp() override {
    if (!ov_testing::UsePrivateDisplay()) GTEST_SKIP() << "no Xvfb";
    StartSetupUi("x11");
  }

  // Saves the window's picture as NAME.png in the screenshot folder, when one is given.
  void Shot(HWND hwnd, const std::string& name) {
    const char* folder = std::getenv("VOKINST_SCREENSHOT_DIR");
    if (!folder) return;
    OnUi([&] {
      winshim::test::PumpUntilIdle();
      auto image = ov_testing::CaptureWindow(winshim::test::NativeWindow(hwnd));
      ASSERT_NE(image, nullptr);
      EXPECT_TRUE(ov_testing::WriteScreenPng(image.get(), std::string(folder) + "/" + name));
    });
  }
};

TEST_F(SetupFormX11Test, ACloseDuringTheInstallAsksAndAClickOnGoOnKeepsInstalling) {
  ShowForm(dir_.Child("apps"));
  ASSERT_TRUE(UiWaitUntil([&] { return IsWindowVisible(hwnd_) != FALSE; }));
  Shot(hwnd_, "setup_window.png");
  TickAndPressSetup();
  ASSERT_TRUE(Installing());
  Shot(hwnd_, "setup_window_installing.png");

  // The close button, clicked with the pointer: a user's close.
  ClickControl(form_, u"closebtn");
  MsgForm* box = WaitForBox();
  ASSERT_NE(box, nullptr) << "a close during the install asks first";
  EXPECT_EQ(U8(BoxText(box, u"information")), "正在安装Orvale会议，确定要退出安装吗？");
  Shot(box->GetHWND(), "stop_question.png");
  HWND box_hwnd = box->GetHWND();
  ClickControl(box, u"button_2");
  ASSERT_TRUE(UiWaitUntil([&] { return !IsWindow(box_hwnd); }));
  EXPECT_TRUE(Installing());
  EXPECT_TRUE(IsWindow(hwnd_));
}

// The window closes as soon as a good install has ended: the full bar is on the screen first,
// for another program to see, though the paint the last progress asked for is still queued.
TEST_F(SetupFormX11Test, TheFullBarIsOnTheScreenBeforeTheWindowOfAGoodInstallCloses) {
  ShowForm(dir_.Child("apps"));
  ASSERT_TRUE(UiWaitUntil([&] { return IsWindowVisible(hwnd_) != FALSE; }));
  TickAndPressSetup();
  ASSERT_TRUE(Installing());
  unsigned bar_end = 0;
  OnUi([&] {
    winshim::test::PumpUntilIdle();
    // What the install's last two posts do, with nothing run between them and the look.
    form_->OnProgress(100);
    form_->OnSetupFinished(u"", 0, 0);
    auto image = ov_testing::CaptureWindow(winshim::test::NativeWindow(hwnd_));
    ASSERT_NE(image, nullptr);
    const RECT bar = form_->FindControl(u"progress")->GetPos();
    bar_end = ov_testing::ScreenPixel(image.get(), bar.right - 2, (bar.top + bar.bottom) / 2);
  });
  // The skin's "green", the colour of the bar's fill.
  EXPECT_EQ(bar_end & 0xFFFFFFu, 0x2D8C3Cu) << std::hex << bar_end;
  EXPECT_TRUE(UiLoopEnded()) << "the window closes by itself";
}

// Without a window manager or a compositor the question over the setup window is what the screen
// shows there, also after the window beneath has painted again.
TEST_F(SetupFormX11Test, TheQuestionOverTheWindowIsWhatTheScreenShows) {
  RecordEarlierInstall(dir_.Child("old/VOK_ROVORIV") + "/");
  ShowForm(dir_.Child("apps"));
  ASSERT_TRUE(UiWaitUntil([&] { return IsWindowVisible(hwnd_) != FALSE; }));
  TickAndPressSetup();
  MsgForm* box = WaitForBox();
  ASSERT_NE(box, nullptr);
  HWND box_hwnd = box->GetHWND();
  RECT at{};
  OnUi([&] {
    winshim::test::PumpUntilIdle();
    InvalidateRect(hwnd_, nullptr, FALSE);
    PostMessageW(hwnd_, WM_PAINT, 0, 0);
    winshim::test::PumpUntilIdle();
    GetWindowRect(box_hwnd, &at);
  });
  // The screen as the X server composes it, compared with the box's own opaque pixels.
  int opaque = 0, different = 0;
  auto compare = [&] {
    auto screen =
        ov_testing::CaptureScreen(at.left, at.top, at.right - at.left, at.bottom - at.top);
    if (!screen) return false;
    opaque = different = 0;
    OnUi([&] {
      for (int y = 0; y < at.bottom - at.top; y += 3) {
        for (int x = 0; x < at.right - at.left; x += 3) {
          const uint32_t own = winshim::test::WindowPixel(box_hwnd, x, y);
          if ((own >> 24) != 0xFF) continue;
          ++opaque;
          if ((own & 0xFFFFFF) != ov_testing::ScreenPixel(screen.get(), x, y)) ++different;
        }
      }
    });
    return opaque > 1000 && different == 0;
  };
  EXPECT_TRUE(ov_testing::WaitUntil(compare))
      << different << " of the box's " << opaque << " opaque pixels are not on the screen";
  Shot(box_hwnd, "installed_elsewhere_question.png");
}

}  // namespace
