// The install data driven end to end without a window: macros in both scopes, removal of an
// older install, registry values and shortcuts.

#include <sys/wait.h>

#include "platform/registry/registry_store.h"
#include "setup/main/setup_data.h"
#include "setup_test_support.h"
#include "testing/desktop_file_validator.h"

namespace {

namespace fs = std::filesystem;
using ov_testing::TempDir;
using setup_test::ScopedInstallScope;
using setup_test::U16;
using setup_test::U8;
using setup_test::WriteText;

// An ASSERT in here returns from this helper only; each test calls it as its last step, so nothing
// runs on after a failure.
void RunInstallData(const TempDir& dir, bool system) {
  // Has to come before the registry store and the macros, which both take their folders from it.
  ScopedInstallScope scope(dir.path(), system);
  const std::string program_files =
      system ? dir.path() + "/sys/opt" : dir.path() + "/home/.local/share";
  const std::string start_menu = system ? dir.path() + "/sys/usr/local/share/applications"
                                        : dir.path() + "/home/.local/share/applications";
  const std::string desktop = dir.path() + "/home/Desktop";
  fs::create_directories(start_menu);
  fs::create_directories(desktop);

  // An older install in the default folder, recorded in the registry, with files of its own,
  // files the lists do not name, and links that lead out of it.
  const std::string old = program_files + "/Orvale/VOK_ROVORIV/";
  for (const char* file : {"OrvaleRovoriv.exe", "Qt5Core.dll", "platforms/qwindows.dll",
                           "Qt/labs/x.qml", "assert/a.bundle", "user-notes.txt"}) {
    ASSERT_TRUE(WriteText(old + file, "old"));
  }
  ASSERT_TRUE(WriteText(dir.Child("outside/precious.dll"), "keep"));
  fs::create_directory_symlink(dir.Child("outside"), old + "translations");
  fs::create_directory_symlink(dir.Child("outside"), old + "Qt/outside");
  // The links stand at names below the old install, one for a folder and one for a file. A delete
  // that followed them would reach "outside".
  fs::create_symlink(dir.Child("outside/precious.dll"), old + "dbghelp.dll");
  ASSERT_TRUE(WriteText(start_menu + "/Orvale会议/stale.desktop", "old"));
  platform::RegistryStore store(
      platform::DefaultRegistryLocation(*platform::CurrentKnownFolders()));
  ASSERT_TRUE(
      store.CreateKey(platform::RegistryRoot::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV"));
  ASSERT_TRUE(store.SetValue(platform::RegistryRoot::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV",
                             "install_dir", platform::RegistryValue::String(old)));

  // The recorded folder equals the scope's own default, so old and new install share one place.
  ASSERT_EQ(old, U8(GetDefaultInstallDir()));
  // The exact count ties this test to the delete list; a change to the list needs a new number
  // here.
  ASSERT_EQ(94u, BuildDeleteList());
  for (const std::u16string& entry : GetDeleteList()) DeleteDirectoryRecursively(entry);
  EXPECT_FALSE(fs::exists(old + "OrvaleRovoriv.exe"));
  EXPECT_FALSE(fs::exists(old + "Qt5Core.dll"));
  EXPECT_FALSE(fs::exists(old + "platforms"));
  EXPECT_FALSE(fs::exists(old + "Qt"));
  EXPECT_FALSE(fs::exists(old + "assert/a.bundle"));
  EXPECT_FALSE(fs::exists(start_menu + "/Orvale会议"));
  EXPECT_TRUE(fs::exists(old + "user-notes.txt"));
  // The file behind the links still has its text: links were at most removed, never followed.
  EXPECT_EQ("keep", ov_testing::FileContents(dir.Child("outside/precious.dll")));

  // The new install goes to the same folder.
  SetInstallDir(GetDefaultInstallDir());
  ASSERT_EQ(6u, BuildRegistryList());
  for (const RegistryItem& item : GetRegistryList()) EXPECT_TRUE(WriteRegistryItem(item));
  EXPECT_EQ(U16(old), ReadRegistryString(u"HKEY_LOCAL_MACHINE", u"Software\\Orvale\\VOK_ROVORIV",
                                         u"install_dir"));
  EXPECT_EQ(u"1.0.0.0", ReadRegistryString(u"HKEY_LOCAL_MACHINE", u"Software\\Orvale\\VOK_ROVORIV",
                                           u"version"));
  // The empty value name reads the key's default value. "%1" has to stay in place, since the URL
  // is filled in there when the command is run.
  EXPECT_EQ(U16("\"" + old + "OrvaleRovoriv.exe\" --url=\"%1\""),
            ReadRegistryString(u"HKEY_LOCAL_MACHINE",
                               u"Software\\Classes\\OVROVORIV\\shell\\open\\command", u""));

  ASSERT_TRUE(CreateAppShortcuts());
  const bool can_validate = ov_testing::HasDesktopFileValidator();
  // Two entries in the menu's own group, one directly in the menu and one on the desktop.
  for (const std::string& link :
       {start_menu + "/Orvale会议/卸载Orvale会议.desktop",
        start_menu + "/Orvale会议/Orvale会议.desktop", start_menu + "/Orvale会议.desktop",
        desktop + "/Orvale会议.desktop"}) {
    ASSERT_TRUE(fs::exists(link)) << link;
    // Existence is still checked for the remaining links when no validator is installed.
    if (!can_validate) continue;
    std::string output;
    EXPECT_EQ(0, ov_testing::ValidateDesktopFile(link, &output)) << link << ": " << output;
  }
  // Skips only at the end, so a missing validator costs the format check and nothing else.
  if (!can_validate) GTEST_SKIP() << ov_testing::kNoDesktopFileValidator;
}

// Both scopes run the same steps; only the folders differ, and each run has a temporary tree of
// its own.
TEST(SetupDriver, SystemScope) {
  TempDir dir;
  RunInstallData(dir, true);
}

TEST(SetupDriver, UserScope) {
  TempDir dir;
  RunInstallData(dir, false);
}

}  // namespace
