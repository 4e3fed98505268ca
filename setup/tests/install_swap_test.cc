// What the install checks is what it uses: each thing it checks is swapped right after the check
// (InstallSession::Options::checked_before_use), as a user racing root would, and the install's
// writes, deletes and the program it starts stay with what was checked.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "install_test_support.h"
#include "platform/fsutil/path_control.h"
#include "platform/registry/registry_store.h"
#include "setup/main/setup_data.h"
#include "setup_test_support.h"
#include "testing/wait.h"

namespace {

namespace fs = std::filesystem;
using setup_test::InstallTest;
using setup_test::Outcome;
using setup_test::U16;
using setup_test::U8;

std::string NoTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Everything below `folder`, relative; empty for a folder that is empty or missing.
std::vector<std::string> Contents(const std::string& folder) {
  std::vector<std::string> names;
  if (!fs::is_directory(folder)) return names;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(item.path(), folder).string());
  return names;
}

class SwapTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    if (geteuid() == 0 && !platform::OnlyRootCanChange(dir_.path()))
      GTEST_SKIP() << "the temp folder is not root's alone: "
                   << platform::WhoCanChange(dir_.path()).Describe();
  }
};

// The install folder renamed away once it was checked and another put in its place: none of the
// payload lands in the newcomer, all of it in the folder checked, and the run-time installer
// started is the one written there.
TEST_F(SwapTest, AFolderPutInTheInstallFoldersPlaceAfterTheCheckReceivesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  const struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  const std::string roots_elsewhere = dir_.Child("roots-elsewhere");
  fs::create_directories(roots_elsewhere);
  enum class Newcomer { kUsersFolder, kLinkToRootsFolder };
  for (const Newcomer newcomer : {Newcomer::kUsersFolder, Newcomer::kLinkToRootsFolder}) {
    const bool users = newcomer == Newcomer::kUsersFolder;
    SCOPED_TRACE(users ? "nobody's folder" : "a link to a folder of root's");
    ResetSetupDataForTesting();
    const std::string case_dir = dir_.Child(users ? "users-case" : "link-case");
    const std::string folder = case_dir + "/VOK_ROVORIV/";
    const std::string away = case_dir + "/away";
    checked_before_use_ = [&](const std::string& path) {
      if (path != folder) return;
      ASSERT_EQ(0, rename(NoTrailingSlash(folder).c_str(), away.c_str()));
      if (users) {
        ASSERT_EQ(0, mkdir(NoTrailingSlash(folder).c_str(), 0755));
        ASSERT_EQ(0, chown(NoTrailingSlash(folder).c_str(), nobody->pw_uid, nobody->pw_gid));
      } else {
        ASSERT_EQ(0, symlink(roots_elsewhere.c_str(), NoTrailingSlash(folder).c_str()));
      }
    };
    const Outcome outcome = Install(nullptr, nullptr, folder);
    EXPECT_EQ(0u, outcome.code) << U8(outcome.text);
    EXPECT_EQ(std::vector<std::string>{}, Contents(users ? folder : roots_elsewhere));
    for (const char* file : {"OrvaleRovoriv.exe", "uninstall.exe", "sub/data.txt"})
      EXPECT_TRUE(fs::exists(away + "/" + file)) << file;
    EXPECT_TRUE(ov_testing::WaitUntil([&] { return fs::exists(away + "/vc_redist.started"); }));
  }
}

// The run-time installer replaced once it was checked: the program started is the one checked,
// and the replacement never runs.
TEST_F(SwapTest, ARuntimeInstallerReplacedAfterTheCheckNeverRuns) {
  const std::string replacement_ran = dir_.Child("replacement.ran");
  const std::string runtime = Inst() + "vc_redist.x86.exe";
  checked_before_use_ = [&](const std::string& path) {
    if (path != runtime) return;
    const std::string staged = Inst() + "staged";
    ASSERT_TRUE(setup_test::WriteText(staged, "#!/bin/sh\ntouch '" + replacement_ran + "'\n"));
    ASSERT_EQ(0, chmod(staged.c_str(), 0755));
    ASSERT_EQ(0, rename(staged.c_str(), runtime.c_str()));
  };
  const Outcome outcome = Install(nullptr);
  ASSERT_EQ(0u, outcome.code) << U8(outcome.text);
  // The one checked ran (it notes so beside itself); it is the only program the install starts.
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return fs::exists(Inst() + "vc_redist.started"); }));
  EXPECT_FALSE(fs::exists(replacement_ran));
}

// The older install's folder swapped for a link to a folder of root's once it was checked: the
// files of the old install's names there stay; those of the folder checked go.
TEST_F(SwapTest, AnOlderInstallFolderSwappedForALinkAfterTheCheckLosesNothingThere) {
  const std::string old = dir_.Child("old/VOK_ROVORIV") + "/";
  const std::string away = dir_.Child("old/away") + "/";
  const std::string roots = dir_.Child("roots/VOK_ROVORIV") + "/";
  for (const char* file : {"OrvaleRovoriv.exe", "Qt5Core.dll", "platforms/qwindows.dll"}) {
    ASSERT_TRUE(setup_test::WriteText(old + file, "old"));
    ASSERT_TRUE(setup_test::WriteText(roots + file, "root's"));
  }
  platform::RegistryStore store = setup_test::Store();
  ASSERT_TRUE(
      store.CreateKey(platform::RegistryRoot::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV"));
  ASSERT_TRUE(store.SetValue(platform::RegistryRoot::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV",
                             "install_dir", platform::RegistryValue::String(old)));
  checked_before_use_ = [&](const std::string& path) {
    if (path != old) return;
    ASSERT_EQ(0, rename(NoTrailingSlash(old).c_str(), NoTrailingSlash(away).c_str()));
    ASSERT_EQ(0, symlink(NoTrailingSlash(roots).c_str(), NoTrailingSlash(old).c_str()));
  };
  const Outcome outcome = Install(nullptr);
  ASSERT_EQ(0u, outcome.code) << U8(outcome.text);
  for (const char* file : {"OrvaleRovoriv.exe", "Qt5Core.dll", "platforms/qwindows.dll"}) {
    EXPECT_EQ("root's", ov_testing::FileContents(roots + file)) << file;
    EXPECT_FALSE(fs::exists(away + file)) << file;
  }
}

}  // namespace
