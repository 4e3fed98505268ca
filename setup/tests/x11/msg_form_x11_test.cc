// The message box on a real X server: the pointer, moved and pressed through XTest, clicks its
// second button, and the answer comes through the callback.

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "form_test_support.h"
#include "setup/window/msg_form.h"
#include "testing/private_display.h"
#include "testing/x_screenshot.h"
#include "ui/core/control.h"

namespace {

// The fixture starts its UI on the private X display, and without one the skip returns from SetUp
// before StartUi runs.
class MsgFormX11Test : public setup_test::FormTest {
 protected:
  void SetUp() override {
    if (!ov_testing::UsePrivateDisplay()) GTEST_SKIP() << "no Xvfb";
    StartUi("x11");
  }
};

TEST_F(MsgFormX11Test, AClickOnTheSecondButtonAnswersTwo) {
  // The answer callback fills the list while the test body polls it, so both sides hold this lock.
  std::mutex lock;
  std::vector<int32_t> answers;
  MsgForm* form = new MsgForm();
  form->SetTitle(u"STRING_TIPS")
      ->SetContent(u"检测到Orvale会议已经安装在：", false)
      ->SetPathText(u"/opt/Orvale/VOK_ROVORIV/")
      ->SetSecondContent(u"是否确认修改安装目录？")
      ->SetIcon(MsgForm::kWarning)
      ->AddButton(u"STRING_NO", true)
      ->AddButton(u"STRING_OK");
  HWND box = nullptr;
  POINT target{};
  OnUi([&] {
    form->ShowModal(owner_, [&](MsgBoxRet answer) {
      std::lock_guard<std::mutex> hold(lock);
      answers.push_back(answer);
    });
    // ShowModal has returned here with the question still open, so the handle can be read for the
    // click that follows.
    box = form->GetHWND();
  });
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(UiWaitUntil([&] { return IsWindowVisible(box) != FALSE; }));
  OnUi([&] {
    // Pending layout and moves are handled first, so that the positions read next are the settled
    // ones.
    winshim::test::PumpUntilIdle();
    RECT window{};
    GetWindowRect(box, &window);
    RECT button = form->FindControl(u"button_2")->GetPos();
    // The button's rectangle is relative to the window, so the window's origin is added to reach a
    // screen point: a window at left 100 with a button from 200 to 280 gives x = 100 + 240 = 340.
    target = POINT{window.left + (button.left + button.right) / 2,
                   window.top + (button.top + button.bottom) / 2};
  });

  // The picture is taken before the click, because the answer closes the box.
  if (const char* folder = std::getenv("VOKINST_SCREENSHOT_DIR")) {
    OnUi([&] {
      auto image = ov_testing::CaptureWindow(winshim::test::NativeWindow(box));
      ASSERT_NE(image, nullptr);
      EXPECT_TRUE(ov_testing::WriteScreenPng(image.get(), std::string(folder) + "/msgbox.png"));
    });
  }

  // The queue is drained after each step, so the move is handled before the press and the press
  // before the release.
  OnUi([&] {
    winshim::test::MouseMove(target);
    winshim::test::PumpUntilIdle();
    winshim::test::MouseDown(winshim::test::MouseButton::kLeft);
    winshim::test::PumpUntilIdle();
    winshim::test::MouseUp(winshim::test::MouseButton::kLeft);
    winshim::test::PumpUntilIdle();
  });
  ASSERT_TRUE(ov_testing::WaitUntil([&] {
    std::lock_guard<std::mutex> hold(lock);
    return !answers.empty();
  }));
  // Comparing the whole list also catches a callback that has answered twice by now.
  EXPECT_EQ(answers, std::vector<int32_t>{MsgBoxButton2});
  // The modal state has ended once the box is destroyed and its owner takes input again.
  EXPECT_TRUE(UiWaitUntil([&] { return !IsWindow(box) && IsWindowEnabled(owner_); }));
}

}  // namespace
