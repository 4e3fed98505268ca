// The folder and file choosers on their runner threads, with a script in place of zenity that
// reports its arguments and waits for the test's answer on a FIFO of its own.

#include "setup/window/file_dialog_ex.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "form_test_support.h"
#include "setup/window/async_modal_runner_manager.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "setup_base/thread/framework_thread.h"
#include "setup_base/util/at_exit.h"
#include "testing/private_display.h"
#include "testing/private_x_server.h"
#include "testing/temp_dir.h"
#include "testing/users_socket.h"
#include "testing/wait.h"

namespace {

using ov_testing::FileContents;
using ov_testing::WaitUntil;

// A chooser named by its title, in the folder it is written to: writes its arguments to
// "args-<title>" and its pid to "started-<title>", then prints what the test writes into
// "fifo-<title>" ("cancel" exits 1). Its folder follows the first line (a script started from its
// descriptor has "/dev/fd/<n>" for its $0).
constexpr char kChooserScript[] = R"sh(
title=
for a; do case "$a" in --title=*) title="${a#--title=}";; esac; done
printf '%s\n' "$@" > "$dir/args-$title"
echo $$ > "$dir/started-$title.tmp" && mv "$dir/started-$title.tmp" "$dir/started-$title"
read -r answer < "$dir/fifo-$title"
[ "$answer" = cancel ] && exit 1
printf '%b' "$answer"
)sh";

struct Result {
  int32_t ok;
  std::u16string path;
  bool on_ui_thread;
};

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Root shows a chooser only on a display whose owner is known: one of its own.
    if (geteuid() == 0 && !ov_testing::NamePrivateDisplay()) GTEST_SKIP() << "no Xvfb";
    chooser_ = dir_.Child("chooser.sh");
    ASSERT_TRUE(
        ov_testing::WriteFile(chooser_, "#!/bin/sh\ndir='" + dir_.path() + "'" + kChooserScript));
    ASSERT_EQ(chmod(chooser_.c_str(), 0755), 0);
    setenv("VOKINST_CHOOSER", chooser_.c_str(), 1);
    ASSERT_TRUE(ui_.Start());
    // The runners' manager registers with this one, the thread registry with the outer one.
    at_exit_ = std::make_unique<obase::AtExitManager>();
  }
  void TearDown() override {
    at_exit_.reset();
    ui_.Stop();
    unsetenv("VOKINST_CHOOSER");
  }

  // A chooser titled `title` whose results land in results().
  std::unique_ptr<CFileDialogEx> Chooser(const std::string& title, int32_t mode) {
    mkfifo(dir_.Child("fifo-" + title).c_str(), 0600);
    auto dialog = std::make_unique<CFileDialogEx>();
    dialog->SetTitle(std::u16string(title.begin(), title.end()));
    dialog->SetMode(mode);
    dialog->SetCallback([this](int32_t ok, const std::u16string& path) {
      std::lock_guard<std::mutex> lock(lock_);
      results_.push_back(Result{ok, path, obase::ThreadManager::CurrentThread() == &ui_});
    });
    return dialog;
  }
  bool Started(const std::string& title) {
    return WaitUntil([&] { return access(dir_.Child("started-" + title).c_str(), F_OK) == 0; });
  }
  pid_t ChooserPid(const std::string& title) {
    return static_cast<pid_t>(std::atoi(FileContents(dir_.Child("started-" + title)).c_str()));
  }
  void Answer(const std::string& title, const std::string& answer) {
    std::ofstream(dir_.Child("fifo-" + title)) << answer << "\n";
  }
  std::vector<Result> WaitForResults(size_t count) {
    WaitUntil([&] {
      std::lock_guard<std::mutex> lock(lock_);
      return results_.size() >= count;
    });
    std::lock_guard<std::mutex> lock(lock_);
    return results_;
  }
  static bool Gone(pid_t pid) { return kill(pid, 0) != 0; }

  ov_testing::TempDir dir_;
  std::string chooser_;
  obase::AtExitManager outer_at_exit_;
  setup_test::FormUiThread ui_;
  std::unique_ptr<obase::AtExitManager> at_exit_;
  std::mutex lock_;
  std::vector<Result> results_;
};

TEST_F(FileDialogTest, TheCommandFollowsTheMode) {
  struct Case {
    int32_t mode;
    bool multi;
    std::vector<std::string> tail;
  } cases[] = {
      {CFileDialogEx::kModeFolder, false, {"--directory"}},
      {CFileDialogEx::kModeSaveFile, false, {"--save", "--confirm-overwrite"}},
      {CFileDialogEx::kModeOpenFile, true, {"--multiple", "--separator=\n"}},
      {CFileDialogEx::kModeOpenFile, false, {}},
  };
  for (const Case& c : cases) {
    CFileDialogEx dialog;
    dialog.SetMode(c.mode);
    dialog.SetAllowMultiSelect(c.multi);
    dialog.SetTitle(u"选择目录");
    dialog.SetFileText(u"/opt/Orvale");
    std::vector<std::string> expected{chooser_, "--file-selection", "--title=选择目录",
                                      "--filename=/opt/Orvale"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(dialog.ChooserCommand(), expected) << c.mode;
  }
  unsetenv("VOKINST_CHOOSER");
  CFileDialogEx plain;
  // Whole past a Windows file buffer's 259 characters, up to the longest path.
  for (const size_t length : {259, 260, 4095}) {
    plain.SetFileText(u"/" + std::u16string(length - 1, u'a'));
    const std::vector<std::string> command = plain.ChooserCommand();
    EXPECT_EQ(command[0], "zenity");
    EXPECT_EQ(command[2], "--filename=/" + std::string(length - 1, 'a')) << length;
  }
}

TEST_F(FileDialogTest, TwoFolderChoosersRunAtOnceAndEachAnswerComesToItsCallbackOnThreadOne) {
  auto* manager = AsyncModalRunnerManager::GetInstance();
  ASSERT_TRUE(manager->DoModal(Chooser("first", CFileDialogEx::kModeFolder)));
  ASSERT_TRUE(manager->DoModal(Chooser("second", CFileDialogEx::kModeFolder)));
  ASSERT_TRUE(Started("first"));
  ASSERT_TRUE(Started("second")) << "both choosers are open together";
  EXPECT_EQ(manager->RunnerCount(), 2u);

  Answer("second", "/home/u/二");
  std::vector<Result> results = WaitForResults(1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].ok, 1);
  EXPECT_EQ(results[0].path, u"/home/u/二");
  EXPECT_TRUE(results[0].on_ui_thread);
  Answer("first", "cancel");
  results = WaitForResults(2);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].ok, 0) << "a cancelled chooser";
  EXPECT_EQ(results[1].path, u"");
  EXPECT_TRUE(WaitUntil([&] { return manager->RunnerCount() == 0; }))
      << "each runner is dropped on thread 1 once its thread ends";
  EXPECT_NE(FileContents(dir_.Child("args-first")).find("--directory\n"), std::string::npos);
}

TEST_F(FileDialogTest, ChoosersLeftOpenAreEndedAtExitAndTheExitWaitsForThem) {
  auto* manager = AsyncModalRunnerManager::GetInstance();
  ASSERT_TRUE(manager->DoModal(Chooser("one", CFileDialogEx::kModeFolder)));
  ASSERT_TRUE(manager->DoModal(Chooser("two", CFileDialogEx::kModeSaveFile)));
  ASSERT_TRUE(Started("one"));
  ASSERT_TRUE(Started("two"));
  const pid_t one = ChooserPid("one");
  const pid_t two = ChooserPid("two");
  at_exit_.reset();
  EXPECT_TRUE(Gone(one)) << "ended and reaped before the exit went on";
  EXPECT_TRUE(Gone(two));
  for (const Result& result : WaitForResults(2)) {
    EXPECT_EQ(result.ok, 0);
    EXPECT_EQ(result.path, u"");
  }
}

TEST_F(FileDialogTest, AMultipleOpenPostsOneResultPerFileThatExists) {
  ASSERT_TRUE(ov_testing::WriteFile(dir_.Child("a.txt"), "a"));
  ASSERT_TRUE(ov_testing::WriteFile(dir_.Child("c.txt"), "c"));
  auto dialog = Chooser("open", CFileDialogEx::kModeOpenFile);
  dialog->SetAllowMultiSelect(true);
  ASSERT_TRUE(AsyncModalRunnerManager::GetInstance()->DoModal(std::move(dialog)));
  ASSERT_TRUE(Started("open"));
  Answer("open", dir_.Child("a.txt") + "\\n" + dir_.Child("b.txt") + "\\n" + dir_.Child("c.txt"));
  ASSERT_TRUE(
      WaitUntil([&] { return AsyncModalRunnerManager::GetInstance()->RunnerCount() == 0; }));
  std::vector<Result> results = WaitForResults(2);
  ASSERT_EQ(results.size(), 2u) << "b.txt does not exist";
  EXPECT_EQ(results[0].path, obase::UTF8ToUTF16(dir_.Child("a.txt")).value());
  EXPECT_EQ(results[1].path, obase::UTF8ToUTF16(dir_.Child("c.txt")).value());
}

// A chosen name that is not UTF-8 is refused by name, never taken as a cancel or as no folder.
TEST_F(FileDialogTest, AChosenNameThatIsNotUtf8IsRefusedByName) {
  ASSERT_TRUE(AsyncModalRunnerManager::GetInstance()->DoModal(
      Chooser("latin1", CFileDialogEx::kModeFolder)));
  ASSERT_TRUE(Started("latin1"));
  Answer("latin1", "/tmp/caf\\351\\377");
  std::vector<Result> results = WaitForResults(1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].ok, CFileDialogEx::kNotText);
  EXPECT_EQ(results[0].path, u"/tmp/caf\\xe9\\xff");
}

TEST_F(FileDialogTest, AChooserThatCannotStartOrAnswersOddlyPostsACancel) {
  struct Case {
    const char* program;
    const char* answer;
  } cases[] = {
      {"/nonexistent/zenity", nullptr},  // missing program
      {nullptr, "\\n"},                  // success without a path
  };
  size_t expected = 0;
  for (const Case& c : cases) {
    if (c.program) setenv("VOKINST_CHOOSER", c.program, 1);
    const std::string title = "odd" + std::to_string(expected);
    ASSERT_TRUE(AsyncModalRunnerManager::GetInstance()->DoModal(
        Chooser(title, CFileDialogEx::kModeFolder)));
    if (c.answer) {
      ASSERT_TRUE(Started(title));
      Answer(title, c.answer);
    }
    std::vector<Result> results = WaitForResults(++expected);
    ASSERT_EQ(results.size(), expected);
    EXPECT_EQ(results.back().ok, 0) << title;
    EXPECT_EQ(results.back().path, u"") << title;
    setenv("VOKINST_CHOOSER", chooser_.c_str(), 1);
  }
}

// As root, on root's own display, a chooser another user can change (their own script, root's
// script in their folder or one every user may write) is never run: its run posts a cancel.
TEST_F(FileDialogTest, AsRootAChooserAnotherUserCanChangeIsNeverRun) {
  if (geteuid() != 0) GTEST_SKIP() << "only root refuses a chooser";
  const struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  const std::string body = "#!/bin/sh\ndir='" + dir_.path() + "'" + kChooserScript;
  ASSERT_EQ(0, mkdir(dir_.Child("theirs").c_str(), 0755));
  ASSERT_EQ(0, chown(dir_.Child("theirs").c_str(), nobody->pw_uid, nobody->pw_gid));
  const struct {
    std::string program;
    uid_t owner;
    mode_t mode;
  } cases[] = {
      {dir_.Child("their-own.sh"), nobody->pw_uid, 0755},
      {dir_.Child("theirs/roots.sh"), 0, 0755},
      {dir_.Child("written-by-all.sh"), 0, 0777},
  };
  size_t expected = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(ov_testing::WriteFile(c.program, body));
    ASSERT_EQ(0, chown(c.program.c_str(), c.owner, c.owner));
    ASSERT_EQ(0, chmod(c.program.c_str(), c.mode));
    setenv("VOKINST_CHOOSER", c.program.c_str(), 1);
    const std::string title = "refused" + std::to_string(expected);
    ASSERT_TRUE(AsyncModalRunnerManager::GetInstance()->DoModal(
        Chooser(title, CFileDialogEx::kModeFolder)));
    std::vector<Result> results = WaitForResults(++expected);
    ASSERT_EQ(results.size(), expected) << c.program;
    EXPECT_EQ(results.back().ok, 0) << c.program;
    EXPECT_NE(access(dir_.Child("started-" + title).c_str(), F_OK), 0)
        << c.program << " ran as root";
  }
}

// As root the chooser runs with the rights of whoever runs the display: where that is not known
// (a display reached over the network) its run starts nothing and posts a cancel.
TEST_F(FileDialogTest, AsRootNoChooserRunsWhereTheDisplaysOwnerIsNotKnown) {
  if (geteuid() != 0) GTEST_SKIP() << "only root asks who runs the display";
  const std::string display = std::getenv("DISPLAY");
  setenv("DISPLAY", "192.0.2.1:5", 1);
  ASSERT_TRUE(AsyncModalRunnerManager::GetInstance()->DoModal(
      Chooser("remote", CFileDialogEx::kModeFolder)));
  const std::vector<Result> results = WaitForResults(1);
  setenv("DISPLAY", display.c_str(), 1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].ok, 0);
  EXPECT_NE(access(dir_.Child("started-remote").c_str(), F_OK), 0) << "the chooser ran as root";
}

// As root, on root's display whose server listens on its socket file alone, the chooser reaches
// that server even when another user binds the display's abstract name, which Xlib asks first,
// between root's look at the server and the chooser's: the name is held from root's look on, and
// still once the chooser ended, for the next one and root's own connections.
TEST_F(FileDialogTest, AsRootTheChooserReachesTheServerWhoseOwnerWasJudged) {
  if (geteuid() != 0) GTEST_SKIP() << "only root judges the display";
  const struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  ov_testing::PrivateXServer roots(std::nullopt, ov_testing::XListening::kSocketFileOnly);
  if (!roots.ok()) GTEST_SKIP() << "no Xvfb";
  const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  setenv("DISPLAY", roots.display().c_str(), 1);
  // Started, it waits for the test, then asks the display for its size as any X client would.
  const std::string chooser = dir_.Child("x-client.sh");
  ASSERT_TRUE(ov_testing::WriteFile(chooser, "#!/bin/sh\ntouch '" + dir_.Child("started-x") +
                                                 "'\nread -r go < '" + dir_.Child("fifo-x") +
                                                 "'\nexec xdotool getdisplaygeometry\n"));
  ASSERT_EQ(chmod(chooser.c_str(), 0755), 0);
  setenv("VOKINST_CHOOSER", chooser.c_str(), 1);
  ASSERT_TRUE(
      AsyncModalRunnerManager::GetInstance()->DoModal(Chooser("x", CFileDialogEx::kModeFolder)));
  ASSERT_TRUE(Started("x"));
  const std::string name = "/tmp/.X11-unix/X" + roots.display().substr(1);
  {
    ov_testing::UsersSocket theirs(nobody->pw_uid, name, true);
    EXPECT_EQ(EADDRINUSE, theirs.error()) << "the user took the display's name";
    Answer("x", "go");
    const std::vector<Result> results = WaitForResults(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].ok, 1) << "the chooser reached no X server";
    EXPECT_EQ(results[0].path, u"1280 800");
    EXPECT_EQ(theirs.Reached(), 0) << "the chooser, root's, reached the user's socket";
  }
  ov_testing::UsersSocket after(nobody->pw_uid, name, true);
  EXPECT_EQ(EADDRINUSE, after.error()) << "the user took the display's name once the chooser ended";
  if (display.empty()) {
    unsetenv("DISPLAY");
  } else {
    setenv("DISPLAY", display.c_str(), 1);
  }
}

TEST_F(FileDialogTest, ANullDialogStartsNothing) {
  EXPECT_FALSE(AsyncModalRunnerManager::GetInstance()->DoModal(nullptr));
  EXPECT_EQ(AsyncModalRunnerManager::GetInstance()->RunnerCount(), 0u);
}

}  // namespace
