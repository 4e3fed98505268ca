// The setup window on the headless window system, with its real message boxes and folder
// chooser: the questions it asks before installing over an earlier install and before stopping an
// install, the failure box, a box that cannot be shown, the chosen and the typed folder, the end
// of a good install held for the user, and the agreement links.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "setup/window/async_modal_runner_manager.h"
#include "setup/window/licence_form.h"
#include "setup_form_test_support.h"
#include "seven_zip_writer.h"
#include "testing/long_path.h"
#include "testing/private_display.h"
#include "ui/control/rich_edit.h"
#include "ui/resources/global_registry.h"
#include "winshim/richedit.h"

namespace {

using setup_test::U16;
using setup_test::U8;

// The window lives on a UI loop apart from the test body. OnUi runs a block there and returns once
// it is done, so locals captured by reference can be read right after it. An ASSERT inside such a
// block leaves only the block, not the test.
class SetupFormTest : public setup_test::SetupFormFixture {
 protected:
  void SetUp() override { StartSetupUi("headless"); }
  // Root shows the chooser only on a display whose owner is known: one of its own.
  bool NameDisplayForChooser() { return geteuid() != 0 || ov_testing::NamePrivateDisplay(); }
};

// Three closes in a row: the first two answers must leave the install running, so that the next
// close has something to ask about. The install cannot finish meanwhile, because the payload is
// not released.
TEST_F(SetupFormTest, AUserCloseDuringTheInstallAsksAndOnlyTheStopAnswerEndsIt) {
  ShowForm(dir_.Child("apps"));
  TickAndPressSetup();
  ASSERT_TRUE(Installing());

  UserClose();
  MsgForm* box = WaitForBox();
  ASSERT_NE(box, nullptr) << "a close during the install asks first";
  EXPECT_EQ(U8(BoxText(box, u"button_1")), "退出安装");
  EXPECT_EQ(U8(BoxText(box, u"button_2")), "继续安装");
  Click(box, u"button_2");
  EXPECT_TRUE(Installing()) << "going on keeps the window and the install";

  UserClose();
  box = WaitForBox();
  ASSERT_NE(box, nullptr);
  Click(box, u"closebtn");
  EXPECT_TRUE(Installing()) << "closing the question is no stop";

  UserClose();
  box = WaitForBox();
  ASSERT_NE(box, nullptr);
  std::shared_ptr<InstallSession> session;
  // Fetched before the answer, because the form may be gone once its window closes; the shared
  // pointer keeps the session alive to be asked afterwards.
  OnUi([&] { session = form_->session(); });
  Click(box, u"button_1");
  // The window closes on the UI loop after the click, so its end is polled for.
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return !IsWindow(hwnd_); }));
  EXPECT_TRUE(session->stopped());
  EXPECT_TRUE(UiLoopEnded()) << "the window's end ends the installer's UI loop";
}

TEST_F(SetupFormTest, AFailedInstallShowsItsTextAndTheAnswerClosesTheWindow) {
  ShowForm(dir_.Child("apps"));
  TickAndPressSetup();
  // No payload: the unpacking fails.
  ReleasePayload();
  MsgForm* box = WaitForBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(BoxText(box, u"information"), kUnzipFailedText);
  EXPECT_TRUE(IsWindow(hwnd_));
  Click(box, u"button_1");
  EXPECT_TRUE(UiLoopEnded());
  EXPECT_FALSE(IsWindow(hwnd_));
}

TEST_F(SetupFormTest, AnEarlierInstallElsewhereIsAskedAboutAndOnlyTheOkAnswerInstalls) {
  const std::string earlier = dir_.Child("old/VOK_ROVORIV") + "/";
  // Recorded before the form is shown, so that the form can find it.
  RecordEarlierInstall(earlier);
  ShowForm(dir_.Child("apps"));
  struct Case {
    const char16_t* button;
    bool installs;
  } cases[] = {{u"button_1", false}, {u"closebtn", false}, {u"button_2", true}};
  // One window goes through all rows. The two refusing answers come first and must leave it ready
  // for another press; the answer that installs has to be last.
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.button));
    TickAndPressSetup();
    MsgForm* box = WaitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(U8(BoxText(box, u"information")), "检测到Orvale会议已经安装在：");
    EXPECT_EQ(U8(BoxText(box, u"path")), earlier);
    EXPECT_EQ(U8(BoxText(box, u"information2")), "是否确认修改安装目录？");
    // Starts as true so that the check fails if the state is not read.
    bool owner_enabled = true;
    OnUi([&] { owner_enabled = IsWindowEnabled(hwnd_); });
    EXPECT_FALSE(owner_enabled) << "the setup window waits for the answer";
    Click(box, c.button);
    // The window is enabled again once the answer has been handled; only then is the install state
    // worth reading.
    ASSERT_TRUE(UiWaitUntil([&] { return IsWindowEnabled(hwnd_) != FALSE; }));
    EXPECT_EQ(Installing(), c.installs);
  }
}

TEST_F(SetupFormTest, AnUpdateInstallsByItselfOverTheEarlierInstall) {
  const std::string apps = dir_.Child("apps");
  // The same folder the form will install to, so there is no change of folder to ask about.
  RecordEarlierInstall(apps + "/VOK_ROVORIV/");
  ShowForm(apps, std::string(), /*update_mode=*/true);
  // The agreement was accepted at the first install: no click is needed, and no question.
  EXPECT_TRUE(Installing());
  bool ticked = false;
  OnUi([&] {
    ticked = dynamic_cast<ui::CheckBox*>(form_->FindControl(u"chkbox_read"))->IsSelected();
  });
  EXPECT_TRUE(ticked);
  // Waits a while for a box and returns null when none came.
  EXPECT_EQ(WaitForBoxOrNull(), nullptr);
}

TEST_F(SetupFormTest, AnUpdateIntoAFolderThatFailsTheCheckWaitsForTheUser) {
  // Update mode would start by itself, but a relative path fails the folder check. The error shows
  // in the tip, and no install starts.
  ShowForm("relative/apps", std::string(), /*update_mode=*/true);
  EXPECT_FALSE(Installing());
  std::u16string error;
  OnUi([&] { error = setup_test::TextOf(form_->FindControl(u"path_err_tip")); });
  EXPECT_EQ(error, kRelativePathText);
}

TEST_F(SetupFormTest, APromptThatCannotBeShownAnswersClosedAndLeavesTheWindowUsable) {
  ShowForm(dir_.Child("apps"));
  // The answer arrives through a callback on the UI loop; the promise carries it to the test body.
  std::promise<int32_t> answered;
  OnUi([&] {
    // Clears earlier notices so that the count of one below belongs to this prompt alone.
    winshim::test::ClearMessageBoxCalls();
    // Without the skin's archive no box can be built.
    ui::GlobalRegistry::SetSkinArchive(nullptr);
    form_->ShowRetryPrompt(u"检测到文件无法写入", u"/x/y", u"",
                           [&](int32_t answer) { answered.set_value(answer); });
  });
  auto answer = answered.get_future();
  // Bounded, so a prompt that never answers fails the test instead of hanging it.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answer.get(), 0) << "a waiting install step gets the stop answer";
  OnUi([&] {
    EXPECT_TRUE(IsWindowEnabled(hwnd_));
    EXPECT_EQ(winshim::test::MessageBoxCalls().size(), 1u) << "the form base's notice";
    // No install is running, so this close asks nothing and ends the window at once.
    SendMessageW(hwnd_, WM_CLOSE, kUserClose, 0);
  });
  EXPECT_TRUE(UiLoopEnded()) << "and the window still closes";
}

TEST_F(SetupFormTest, TheBrowseButtonTakesTheChosenFolderAndACancelKeepsTheText) {
  if (!NameDisplayForChooser()) GTEST_SKIP() << "no Xvfb";
  // A chooser that prints the folder written in "answer", or cancels without one.
  const std::string chooser = dir_.Child("chooser.sh");
  // The script writes its arguments one to a line, which is why the checks below look for a
  // newline after each. It then prints the answer file; if that is missing, "cat" fails and the
  // script exits with 1, which stands for a cancel.
  ASSERT_TRUE(ov_testing::WriteFile(chooser, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                                 dir_.Child("args") + "'\ncat '" +
                                                 dir_.Child("answer") + "' || exit 1\n"));
  ASSERT_EQ(chmod(chooser.c_str(), 0755), 0);
  // The variable names the program to run as the chooser. It belongs to the whole process, so the
  // test removes it again at its end.
  setenv("VOKINST_CHOOSER", chooser.c_str(), 1);
  const std::string chosen = dir_.Child("chosen");
  ASSERT_TRUE(ov_testing::WriteFile(dir_.Child("answer"), chosen + "\n"));
  // Longer than a Windows file buffer's 259 characters: the chooser starts at it whole.
  const std::string apps = ov_testing::PathOfLength(dir_.Child("apps"), 300);
  ShowForm(apps);
  // The click is handled inside OnUi, so the chooser's runner is already counted when polling
  // starts. A count of zero then means that the chooser has ended, not that it has yet to start.
  auto browse = [&] {
    OnUi([&] { form_->FindControl(u"custom_path")->SendEvent(ui::kEventClick); });
    return ov_testing::WaitUntil(
        [] { return AsyncModalRunnerManager::GetInstance()->RunnerCount() == 0; });
  };
  ASSERT_TRUE(browse());
  std::u16string text;
  // The chosen path reaches the edit through the UI loop, possibly after the runner is gone, so
  // the text is waited for.
  ASSERT_TRUE(UiWaitUntil([&] {
    text = form_->GetInstallPathText();
    return text == U16(chosen);
  })) << U8(text);
  const std::string args = ov_testing::FileContents(dir_.Child("args"));
  EXPECT_NE(args.find("--directory\n"), std::string::npos) << args;
  EXPECT_NE(args.find("--title=请选择 Orvale会议 安装的文件夹\n"), std::string::npos) << args;
  EXPECT_NE(args.find("--filename=" + apps + "\n"), std::string::npos) << args;

  // Without the answer file the same script now acts as a cancelled chooser.
  ASSERT_EQ(unlink(dir_.Child("answer").c_str()), 0);
  ASSERT_TRUE(browse());
  OnUi([&] {
    // Handles what is still queued first, so a wrongly delivered result would show in the text.
    winshim::test::PumpUntilIdle();
    text = form_->GetInstallPathText();
  });
  EXPECT_EQ(U8(text), chosen) << "a cancel leaves the folder as it was";
  unsetenv("VOKINST_CHOOSER");
}

// While the chooser is open the window takes no input but its close, which still closes it: the
// chooser, another user's program as root, ends with the installer.
TEST_F(SetupFormTest, TheWindowTakesNoInputButItsCloseWhileTheChooserIsOpen) {
  if (!NameDisplayForChooser()) GTEST_SKIP() << "no Xvfb";
  // A chooser that stays open until the test writes "answer".
  const std::string chooser = dir_.Child("chooser.sh");
  // The script reports that it runs by creating "open", then polls for "answer", so the test
  // decides how long the chooser stays open.
  ASSERT_TRUE(ov_testing::WriteFile(chooser, "#!/bin/sh\ntouch '" + dir_.Child("open") +
                                                 "'\nwhile [ ! -e '" + dir_.Child("answer") +
                                                 "' ]; do sleep 0.02; done\ncat '" +
                                                 dir_.Child("answer") + "'\n"));
  ASSERT_EQ(chmod(chooser.c_str(), 0755), 0);
  setenv("VOKINST_CHOOSER", chooser.c_str(), 1);
  ShowForm(dir_.Child("apps"));
  auto ticked = [&] {
    bool selected = false;
    OnUi([&] {
      selected = dynamic_cast<ui::CheckBox*>(form_->FindControl(u"chkbox_read"))->IsSelected();
    });
    return selected;
  };
  // Waits for the chooser to have started, not to have ended as in the test before.
  auto browse = [&] {
    OnUi([&] { form_->FindControl(u"custom_path")->SendEvent(ui::kEventClick); });
    return ov_testing::WaitUntil([&] { return access(dir_.Child("open").c_str(), F_OK) == 0; });
  };
  ASSERT_TRUE(browse());
  ClickControl(form_, u"chkbox_read");
  EXPECT_FALSE(ticked()) << "the setup window takes no click while its chooser is open";
  const std::string chosen = dir_.Child("chosen");
  ASSERT_TRUE(ov_testing::WriteFile(dir_.Child("answer"), chosen + "\n"));
  EXPECT_TRUE(UiWaitUntil([&] { return form_->GetInstallPathText() == U16(chosen); }));
  ClickControl(form_, u"chkbox_read");
  EXPECT_TRUE(ticked()) << "and takes them again once it answered";

  // Both marker files have to go before the second round. A leftover "answer" would end the
  // chooser at once, and a leftover "open" would let the wait succeed before the script has run.
  ASSERT_EQ(unlink(dir_.Child("answer").c_str()), 0);
  ASSERT_EQ(unlink(dir_.Child("open").c_str()), 0);
  ASSERT_TRUE(browse());
  // Confirms that the chooser is still open, since the close below is meant to happen during its
  // run.
  ASSERT_EQ(AsyncModalRunnerManager::GetInstance()->RunnerCount(), 1u);
  ClickControl(form_, u"closebtn");
  EXPECT_TRUE(UiLoopEnded()) << "the close button closes the window while the chooser is open";
  EXPECT_FALSE(IsWindow(hwnd_));
  unsetenv("VOKINST_CHOOSER");
}

TEST_F(SetupFormTest, WithoutAChooserProgramTheBrowseButtonSaysWhatIsMissing) {
  // A name that no program answers to, so the lookup fails whatever is installed on the machine.
  setenv("VOKINST_CHOOSER", "vokinst-no-such-chooser", 1);
  ShowForm(dir_.Child("apps"));
  OnUi([&] { form_->FindControl(u"custom_path")->SendEvent(ui::kEventClick); });
  MsgForm* box = WaitForBox();
  ASSERT_NE(box, nullptr) << "a click that does nothing says nothing";
  const std::string text = U8(BoxText(box, u"information"));
  // The message names both the configured program and zenity, so the user learns what to install.
  EXPECT_NE(text.find("vokinst-no-such-chooser"), std::string::npos) << text;
  EXPECT_NE(text.find("zenity"), std::string::npos) << text;
  // Nothing was started, so no runner may be left to keep the window disabled.
  EXPECT_EQ(AsyncModalRunnerManager::GetInstance()->RunnerCount(), 0u);
  Click(box, u"button_1");
  EXPECT_TRUE(UiWaitUntil([&] { return IsWindowEnabled(hwnd_) != FALSE; }));
  unsetenv("VOKINST_CHOOSER");
}

// As root a chooser program another user can change is not run: the browse button says why.
TEST_F(SetupFormTest, AsRootTheBrowseButtonRunsNoChooserAnotherUserCanChangeAndSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "only root refuses a chooser";
  const struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  const std::string chooser = dir_.Child("chooser.sh");
  // The script would leave "started" behind if it ran, which makes a refusal visible at the end of
  // the test.
  ASSERT_TRUE(ov_testing::WriteFile(chooser, "#!/bin/sh\ntouch '" + dir_.Child("started") + "'\n"));
  // Executable, so that the refusal can only come from the owner and not from a missing right.
  ASSERT_EQ(chmod(chooser.c_str(), 0755), 0);
  ASSERT_EQ(chown(chooser.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  setenv("VOKINST_CHOOSER", chooser.c_str(), 1);
  ShowForm(dir_.Child("apps"));
  OnUi([&] { form_->FindControl(u"custom_path")->SendEvent(ui::kEventClick); });
  MsgForm* box = WaitForBox();
  ASSERT_NE(box, nullptr) << "a click that does nothing says nothing";
  EXPECT_EQ(BoxText(box, u"information"), kRefusedFolderChooserText);
  // The second line of the box gives the reason: the path, the user's name and the uid.
  EXPECT_EQ(U8(BoxText(box, u"information2")),
            chooser + " belongs to user nobody (uid " + std::to_string(nobody->pw_uid) + ")");
  EXPECT_EQ(AsyncModalRunnerManager::GetInstance()->RunnerCount(), 0u);
  Click(box, u"button_1");
  EXPECT_NE(access(dir_.Child("started").c_str(), F_OK), 0) << "no runner, no chooser";
  unsetenv("VOKINST_CHOOSER");
}

// Root runs the chooser with the rights of whoever runs the display: where that is not known (a
// display reached over the network), the browse button shows no chooser and says why.
TEST_F(SetupFormTest, OnADisplayOfAnUnknownOwnerTheBrowseButtonSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "only root asks who runs the display";
  const char* named = std::getenv("DISPLAY");
  // Copied because setenv may invalidate the text getenv returned. Afterwards the pointer serves
  // only to tell whether the variable was set.
  const std::string display = named ? named : "";
  // A host before the colon means a display over the network, for which no local owner can be
  // determined. Nothing has to answer there.
  setenv("DISPLAY", "192.0.2.1:5", 1);
  // A chooser that would say it was started.
  const std::string chooser = dir_.Child("chooser.sh");
  ASSERT_TRUE(ov_testing::WriteFile(chooser, "#!/bin/sh\ntouch '" + dir_.Child("started") + "'\n"));
  ASSERT_EQ(chmod(chooser.c_str(), 0755), 0);
  setenv("VOKINST_CHOOSER", chooser.c_str(), 1);
  ShowForm(dir_.Child("apps"));
  OnUi([&] { form_->FindControl(u"custom_path")->SendEvent(ui::kEventClick); });
  MsgForm* box = WaitForBox();
  ASSERT_NE(box, nullptr) << "a click that does nothing says nothing";
  EXPECT_EQ(BoxText(box, u"information"), kNoChooserOnDisplayText);
  EXPECT_EQ(U8(BoxText(box, u"information2")),
            "the display 192.0.2.1:5 is reached over the network");
  EXPECT_EQ(AsyncModalRunnerManager::GetInstance()->RunnerCount(), 0u);
  Click(box, u"button_1");
  EXPECT_NE(access(dir_.Child("started").c_str(), F_OK), 0) << "no runner, no chooser";
  unsetenv("VOKINST_CHOOSER");
  // An unset DISPLAY is put back as unset, not as empty.
  if (named) {
    setenv("DISPLAY", display.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

TEST_F(SetupFormTest, TypingInTheFolderEditChecksTheFolderAsItChanges) {
  // A plain file, used below as if it were a folder. A path under it cannot be created even by
  // root, whom ordinary permissions would not stop.
  ASSERT_TRUE(ov_testing::WriteFile(dir_.Child("file"), "a file"));
  ShowForm(dir_.Child("apps"));
  struct Case {
    std::u16string typed;
    const char* error;  // empty: the folder is good
  } cases[] = {
      {u"apps", "安装路径须为以“/”开头的完整路径！"},
      // Nobody can make a folder below a file.
      {U16(dir_.Child("file/apps")), "安装路径没有写入权限！"},
      {u"/opt/a|b", "安装路径不合法！"},
      {U16(dir_.Child("x")), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.typed));
    std::u16string error;
    bool shown = false, enabled = false;
    OnUi([&] {
      // The setup button also needs the agreement ticked; with that done, its state depends on the
      // folder alone.
      dynamic_cast<ui::CheckBox*>(form_->FindControl(u"chkbox_read"))->Selected(true, true);
      auto* edit = dynamic_cast<ui::RichEdit*>(form_->FindControl(u"edit_path"));
      ASSERT_NE(edit, nullptr);
      // Typed as a user does: select all, then the characters.
      edit->SetFocus();
      // The range from 0 to -1 selects the whole text, so the first character replaces what the
      // previous row left.
      CHARRANGE all{0, -1};
      edit->TxSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all), nullptr);
      for (char16_t character : c.typed) edit->TxSendMessage(WM_CHAR, character, 0, nullptr);
      // The folder check follows the edit's changes, so the queue is emptied before the tip and
      // the button are read.
      winshim::test::PumpUntilIdle();
      EXPECT_EQ(edit->GetText(), c.typed);
      error = setup_test::TextOf(form_->FindControl(u"path_err_tip"));
      shown = form_->FindControl(u"path_err_tip")->IsVisible();
      enabled = form_->FindControl(u"setup")->IsEnabled();
    });
    // Tip and button are opposites: a bad folder shows the tip and disables setup, a good one
    // hides it and enables setup.
    EXPECT_EQ(shown, *c.error != 0);
    if (*c.error) {
      EXPECT_EQ(U8(error), c.error);
    }
    EXPECT_EQ(enabled, *c.error == 0);
  }
}

// Pixels of a control's rectangle that pass `test`, with the rows they lie in.
struct PixelCount {
  int count = 0;
  int top = INT32_MAX;
  int bottom = -1;
};
// Right and bottom are exclusive, as usual for a RECT.
PixelCount CountPixels(HWND hwnd, const RECT& rect, const std::function<bool(uint32_t)>& test) {
  PixelCount found;
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) {
      if (!test(winshim::test::WindowPixel(hwnd, x, y))) continue;
      ++found.count;
      found.top = std::min(found.top, y);
      found.bottom = std::max(found.bottom, y);
    }
  }
  return found;
}
// Adds the three colour channels, ignores alpha and compares with 432 (3 * 0x90). A grey of 0x33
// gives 153 and is dark; white gives 765 and is not.
bool IsDark(uint32_t pixel) {
  return ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) < 3 * 0x90;
}
// Needs strong red and weak green and blue, so the pale pixels at the edges of smoothed letters do
// not count: 0xFFFF9090 already fails.
bool IsRed(uint32_t pixel) {
  return ((pixel >> 16) & 0xFF) > 0xB0 && ((pixel >> 8) & 0xFF) < 0x90 && (pixel & 0xFF) < 0x90;
}

TEST_F(SetupFormTest, TheTitleSitsInTheMiddleOfItsBarTheErrorIsRedAndTheBarHasATrack) {
  ShowForm(dir_.Child("apps"));
  OnUi([&] {
    winshim::test::PumpUntilIdle();
    // The close button's parent is the title bar; its rectangle serves as the measure for the
    // title.
    const RECT bar = form_->FindControl(u"closebtn")->GetParent()->GetPos();
    // The title's letters, left of the close button.
    const RECT title_area{bar.left, bar.top, bar.left + (bar.right - bar.left) / 2, bar.bottom};
    const PixelCount letters = CountPixels(hwnd_, title_area, IsDark);
    // Stops here when no text was drawn, since the rows used below would then be meaningless.
    ASSERT_GT(letters.count, 20);
    const int middle = (bar.top + bar.bottom) / 2;
    // Two pixels of play allow for the shape of the letters. In a bar from 0 to 40, letters from
    // 12 to 27 have their middle at 19, one off from 20, and pass.
    EXPECT_LE(std::abs((letters.top + letters.bottom) / 2 - middle), 2)
        << "letters " << letters.top << ".." << letters.bottom << " in a bar " << bar.top << ".."
        << bar.bottom;
  });

  // The folder error, in the panel that opens with "自定义安装".
  OnUi([&] {
    dynamic_cast<ui::CheckBox*>(form_->FindControl(u"btn_path"))->Selected(true, true);
    form_->SetInstallPathText(u"relative/apps");
  });
  // The panel reaches its height over time; only when it is fully open can the tip be measured in
  // its final place.
  ASSERT_TRUE(
      UiWaitUntil([&] { return form_->FindControl(u"setup_path")->GetFixedHeight() == 130; }));
  EXPECT_TRUE(UiWaitUntil([&] {
    winshim::test::PumpUntilIdle();
    ui::Control* tip = form_->FindControl(u"path_err_tip");
    return tip->IsVisible() && CountPixels(hwnd_, tip->GetPos(), IsRed).count > 20;
  })) << "the error text is drawn in the skin's red";

  // The progress bar's track before any progress.
  OnUi([&] { form_->SetInstallPathText(U16(dir_.Child("apps"))); });
  TickAndPressSetup();
  // The payload is not released, so progress stays at its start and the middle of the bar shows
  // the bare track.
  EXPECT_TRUE(UiWaitUntil([&] {
    winshim::test::PumpUntilIdle();
    const RECT bar = form_->FindControl(u"progress")->GetPos();
    return winshim::test::WindowPixel(hwnd_, (bar.left + bar.right) / 2,
                                      (bar.top + bar.bottom) / 2) == 0xFFE3E8EEu;
  }));
}

// The skin's "green", the colour of the progress bar's fill.
constexpr uint32_t kProgressFill = 0xFF2D8C3Cu;

TEST_F(SetupFormTest, HeldAtItsEndAGoodInstallShowsTheFullBarUntilTheUserClosesTheWindow) {
  // A minimal good payload: an executable script in place of the redistributable that succeeds at
  // once, and one file to look for afterwards.
  const std::string payload = setup_test::HandMade7z::Build(
      {{u"release/vc_redist.x86.exe", "#!/bin/sh\nexit 0\n", S_IFREG | 0755},
       {u"release/a.txt", "a", S_IFREG | 0644}});
  ShowForm(dir_.Child("apps"), payload);
  // Set before setup is pressed; without the hold a good install closes the window, and there
  // would be no end page to look at.
  OnUi([&] { form_->set_hold_finished(true); });
  TickAndPressSetup();
  ReleasePayload();
  // Ends on either outcome, so a window that closed too early fails at the next line instead of
  // running into the timeout.
  ASSERT_TRUE(UiWaitUntil([&] { return !IsWindow(hwnd_) || !form_->installing(); }));
  ASSERT_TRUE(IsWindow(hwnd_)) << "held, the window waits for the user";
  EXPECT_EQ(WaitForBoxOrNull(), nullptr) << "a good install asks nothing";
  std::u16string percent, title;
  uint32_t bar_end = 0;
  OnUi([&] {
    winshim::test::PumpUntilIdle();
    percent = setup_test::TextOf(form_->FindControl(u"progress_pos"));
    title = setup_test::TextOf(form_->FindControl(u"progress_title"));
    const RECT bar = form_->FindControl(u"progress")->GetPos();
    // Two pixels inside the right edge, a spot that has the fill colour only when the bar is full.
    bar_end = winshim::test::WindowPixel(hwnd_, bar.right - 2, (bar.top + bar.bottom) / 2);
  });
  EXPECT_TRUE(IsWindow(hwnd_));
  EXPECT_EQ(U8(percent), "100%");
  EXPECT_EQ(U8(title), "安装完成") << "the page says the install has finished";
  EXPECT_EQ(bar_end, kProgressFill) << std::hex << bar_end;
  // The archive's "release/" is stripped: "release/a.txt" lands directly in the install folder.
  EXPECT_EQ(access(dir_.Child("apps/VOK_ROVORIV/a.txt").c_str(), F_OK), 0);

  // The install is over: a user's close asks nothing and ends the installer.
  UserClose();
  EXPECT_TRUE(UiLoopEnded());
  EXPECT_FALSE(IsWindow(hwnd_));
}

TEST_F(SetupFormTest, EachAgreementLinkOpensAWindowOfItsDocumentEveryTimeItIsClicked) {
  ShowForm(dir_.Child("apps"));
  std::vector<std::u16string> titles;
  OnUi([&] {
    // The first link is clicked twice and has to open two windows, not bring the first one back.
    for (const char16_t* link : {u"btn_readme", u"btn_readme", u"btn_readme2"})
      form_->FindControl(link)->SendEvent(ui::kEventClick);
    winshim::test::PumpUntilIdle();
    for (ui::Window* window : ui::Window::Windows()) {
      auto* licence = dynamic_cast<LicenceForm*>(window);
      if (licence && IsWindowVisible(licence->GetHWND()))
        titles.push_back(setup_test::TextOf(licence->FindControl(u"title")));
    }
    // Walks a copy, because destroying a window changes the list it is taken from.
    for (ui::Window* window : std::vector<ui::Window*>(ui::Window::Windows()))
      if (dynamic_cast<LicenceForm*>(window)) DestroyWindow(window->GetHWND());
    // The document kind is shared by all licence forms and still holds the last link's choice, so
    // it is set back for later tests.
    LicenceForm::SetDocumentKind(LicenceForm::kUserAgreement);
  });
  // The order of the window list is not part of the check.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::u16string>{u"Orvale会议用户协议", u"Orvale会议用户协议",
                                                 u"Orvale集团隐私政策"}));
}

}  // namespace
