// The installer's UI thread as the entry runs it, with the skin this test program carries: exactly
// one of the running-installer notice, the running-application question and the setup window, the
// UI loop's end through each of them, and the update that starts by itself.

#include "setup/main_thread.h"

#include <functional>
#include <future>
#include <string>

#include "setup/window/msg_form.h"
#include "setup/window/setup_wnd.h"
#include "setup_base/util/at_exit.h"
#include "setup_test_support.h"
#include "testing/wait.h"
#include "ui/resources/global_registry.h"
#include "winshim/test.h"

namespace {

using setup_test::U8;

class MainThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(winshim::test::UseBackend("headless")); }
  void TearDown() override {
    if (main_) {
      OnUi([] {
        // By handle: a window's end also ends the windows it owns, and their forms.
        std::vector<HWND> open;
        for (ui::Window* window : ui::Window::Windows()) open.push_back(window->GetHWND());
        for (HWND hwnd : open)
          if (IsWindow(hwnd)) DestroyWindow(hwnd);
      });
      EXPECT_TRUE(LoopEnded());
      main_->Stop();
    }
    ui::GlobalRegistry::ResetTablesForTesting();
  }

  void Start(const StartupState& state) {
    main_ = std::make_unique<MainThread>(state);
    ASSERT_TRUE(main_->Start(obase::MessageLoop::Type::kUI));
  }
  void OnUi(const std::function<void()>& task) {
    std::promise<void> done;
    auto finished = done.get_future();
    if (!obase::ThreadManager::PostTask(kThreadUI, [&] {
          task();
          done.set_value();
        }))
      return;
    finished.wait();
  }
  // The shown windows of the UI thread: message boxes by their content, the setup window as
  // "setup".
  std::vector<std::string> Shown() {
    std::vector<std::string> shown;
    OnUi([&] {
      winshim::test::PumpUntilIdle();
      for (ui::Window* window : ui::Window::Windows()) {
        if (!IsWindow(window->GetHWND()) || !IsWindowVisible(window->GetHWND())) continue;
        if (dynamic_cast<SetupForm*>(window)) shown.push_back("setup");
        if (dynamic_cast<MsgForm*>(window)) shown.push_back(U8(Content(window)));
      }
    });
    return shown;
  }
  static std::u16string Content(ui::Window* box) {
    return setup_test::TextOf(box->FindControl(u"information"));
  }
  void ClickInBox(const char16_t* button) {
    OnUi([&] {
      for (ui::Window* window : ui::Window::Windows())
        if (dynamic_cast<MsgForm*>(window)) window->FindControl(button)->SendEvent(ui::kEventClick);
      winshim::test::PumpUntilIdle();
    });
  }
  // The UI loop has ended and thread 1 has left the registry.
  bool LoopEnded() {
    return ov_testing::WaitUntil([] { return !obase::ThreadManager::PostTask(kThreadUI, [] {}); });
  }

  obase::AtExitManager at_exit_;
  ov_testing::TempDir dir_;
  setup_test::ScopedInstallScope scope_{dir_.path(), false};
  std::unique_ptr<MainThread> main_;
};

TEST_F(MainThreadTest, ARunningInstallerShowsOnlyItsNoticeAndTheAnswerEndsTheLoop) {
  // Even with the application running: the notice alone.
  Start(StartupState{/*installer_running=*/true, /*app_running=*/true, false, false});
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return !Shown().empty(); }));
  const std::vector<std::string> shown = Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "安装程序已经在运行。");
  EXPECT_TRUE(obase::ThreadManager::PostTask(kThreadMisc, [] {})) << "the misc thread runs";
  ClickInBox(u"button_1");
  EXPECT_TRUE(LoopEnded());
  main_->Stop();
  EXPECT_FALSE(obase::ThreadManager::PostTask(kThreadMisc, [] {})) << "and stops with the loop";
  main_.reset();
}

TEST_F(MainThreadTest, ARunningApplicationIsAskedAboutAndStoppingThereEndsTheLoop) {
  for (const char16_t* answer : {u"button_1", u"closebtn"}) {
    SCOPED_TRACE(U8(answer));
    Start(StartupState{false, /*app_running=*/true, false, false});
    ASSERT_TRUE(ov_testing::WaitUntil([&] { return !Shown().empty(); }));
    const std::vector<std::string> shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Orvale会议正在运行，继续安装将关闭它。是否继续？");
    ClickInBox(answer);
    EXPECT_TRUE(LoopEnded());
    main_->Stop();
    main_.reset();
  }
}

TEST_F(MainThreadTest, OtherwiseTheSetupWindowShowsOnTheDefaultFolderAndItsCloseEndsTheLoop) {
  Start(StartupState{});
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return Shown() == std::vector<std::string>{"setup"}; }));
  std::u16string folder;
  bool installing = true;
  OnUi([&] {
    for (ui::Window* window : ui::Window::Windows()) {
      if (auto* form = dynamic_cast<SetupForm*>(window)) {
        folder = form->GetInstallPathText();
        installing = form->installing();
        PostMessageW(form->GetHWND(), WM_CLOSE, kUserClose, 0);
      }
    }
  });
  EXPECT_EQ(folder, GetDefaultInstallDir());
  EXPECT_FALSE(installing) << "nothing starts before the user asks";
  EXPECT_TRUE(LoopEnded());
  main_->Stop();
  main_.reset();
}

TEST_F(MainThreadTest, AnUpdateStartsInstallingByItself) {
  Start(StartupState{false, false, /*update_mode=*/true, false});
  EXPECT_TRUE(ov_testing::WaitUntil([&] {
    bool started = false;
    OnUi([&] {
      for (ui::Window* window : ui::Window::Windows())
        if (auto* form = dynamic_cast<SetupForm*>(window)) started |= form->session() != nullptr;
    });
    return started;
  })) << "no click and no question";
}

}  // namespace
