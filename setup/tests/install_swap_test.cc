// What the install checks is what it uses: each thing it checks is swapped right after the check
// (InstallSession::Options::checked_before_use), as a user racing root would, and the install's
// writes, deletes and the program it starts stay with what was checked.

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
