#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/registry/registry_store.h"
#include "setup/main/setup_data.h"
#include "setup/window/install_session.h"
#include "setup_test_support.h"
#include "testing/program_lookup.h"

namespace {

namespace fs = std::filesystem;
using ov_testing::TempDir;
using ov_testing::TempDirAccess;
using setup_test::ScopedInstallScope;
using setup_test::Store;
using setup_test::U16;
using setup_test::U8;

void RecordPreviousInstall(const std::string& dir) {
  platform::RegistryStore store = Store();
  ASSERT_TRUE(
      store.CreateKey(platform::RegistryRoot::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV"));
  ASSERT_TRUE(store.SetValue(platform::RegistryRoot::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV",
                             "install_dir", platform::RegistryValue::String(dir)));
}

class SetupListsTest : public ::testing::Test {
 protected:
  std::string StartMenu() const { return dir_.path() + "/sys/usr/local/share/applications/"; }
  std::string Desktop() const { return dir_.path() + "/home/Desktop/"; }

  TempDir dir_;
  ScopedInstallScope scope_{dir_.path(), true};
};

TEST_F(SetupListsTest, OldInstallFileList) {
  std::vector<std::u16string> list = GetOldInstallFileList();
  ASSERT_EQ(90u, list.size());
  EXPECT_EQ(u"audio\\*.*", list[0]);
  EXPECT_EQ(u"audio\\", list[1]);
  EXPECT_EQ(u"bearer\\*.*", list[2]);
  EXPECT_EQ(u"translations\\", list[37]);
  EXPECT_EQ(u"d3dcompiler_47.dll", list[38]);
  EXPECT_EQ(u"assert\\*.bundle", list[85]);
  EXPECT_EQ(u"vld.dll", list[89]);
}

TEST_F(SetupListsTest, DeleteListWithoutAnEarlierInstall) {
  ASSERT_EQ(4u, BuildDeleteList());
  std::vector<std::u16string> list = GetDeleteList();
  ASSERT_EQ(4u, list.size());
  EXPECT_EQ(StartMenu() + "Orvale会议/*.*", U8(list[0]));
  EXPECT_EQ(StartMenu() + "Orvale会议/", U8(list[1]));
  EXPECT_EQ(StartMenu() + "Orvale会议.desktop", U8(list[2]));
  EXPECT_EQ(Desktop() + "Orvale会议.desktop", U8(list[3]));
}

TEST_F(SetupListsTest, DeleteListWithAnEarlierInstallAndItsUserValues) {
  std::string old = dir_.path() + "/Old/VOK_ROVORIV";
  RecordPreviousInstall(old);
  platform::RegistryStore store = Store();
  ASSERT_TRUE(store.CreateKey(platform::RegistryRoot::kCurrentUser, "Software\\Orvale\\Rovoriv"));
  for (const char* name : {"localAppKey", "localServerAddress", "localPaasServerAddress", "keep"}) {
    ASSERT_TRUE(store.SetValue(platform::RegistryRoot::kCurrentUser, "Software\\Orvale\\Rovoriv",
                               name, platform::RegistryValue::String("v")));
  }
  ASSERT_EQ(U16(old + "/"), GetPreviousInstallDir());
  ASSERT_EQ(94u, BuildDeleteList());
  std::vector<std::u16string> list = GetDeleteList();
  EXPECT_EQ(old + "/audio/*.*", U8(list[0]));
  EXPECT_EQ(old + "/audio/", U8(list[1]));
  EXPECT_EQ(old + "/assert/*.bundle", U8(list[85]));
  EXPECT_EQ(StartMenu() + "Orvale会议/*.*", U8(list[90]));
  EXPECT_EQ(Desktop() + "Orvale会议.desktop", U8(list[93]));
  for (const char* name : {"localAppKey", "localServerAddress", "localPaasServerAddress"}) {
    EXPECT_FALSE(
        store.QueryValue(platform::RegistryRoot::kCurrentUser, "Software\\Orvale\\Rovoriv", name));
  }
  EXPECT_TRUE(
      store.QueryValue(platform::RegistryRoot::kCurrentUser, "Software\\Orvale\\Rovoriv", "keep"));
  // Built once: a second call only counts.
  SetInstallDir(u"/elsewhere/VOK_ROVORIV/");
  EXPECT_EQ(94u, BuildDeleteList());
  EXPECT_EQ(list, GetDeleteList());
}

// A recorded folder not named as an install folder adds no entries; one that is (however its
// path is spelled) adds them, and the delete step deletes them only in the folder it walks to.
TEST_F(SetupListsTest, AnUntrustedEarlierFolderAddsNoOldInstallEntries) {
  for (const char* recorded : {"/usr/lib", "/", "relative/VOK_ROVORIV", "/x/VOK_ROVORIV/.."}) {
    ResetSetupDataForTesting();
    RecordPreviousInstall(recorded);
    GetPreviousInstallDir();
    EXPECT_EQ(4u, BuildDeleteList()) << recorded;
  }
}

TEST_F(SetupListsTest, RegistryListItemsAndValuesInOrder) {
  SetInstallDir(u"/data/Apps/VOK_ROVORIV/");
  ASSERT_EQ(6u, BuildRegistryList());
  std::vector<RegistryItem> items = GetRegistryList();
  ASSERT_EQ(6u, items.size());
  const std::u16string exe = u"/data/Apps/VOK_ROVORIV/OrvaleRovoriv.exe";
  const std::u16string command = u"\"/data/Apps/VOK_ROVORIV/OrvaleRovoriv.exe\" --url=\"%1\"";
  using Values = std::vector<std::pair<std::u16string, std::u16string>>;
  struct Expected {
    std::u16string root, key;
    Values values;
  } expected[] = {
      {u"HKEY_LOCAL_MACHINE",
       u"Software\\Orvale\\VOK_ROVORIV",
       {{u"1.0.0.0", u"version"}, {u"/data/Apps/VOK_ROVORIV/", u"install_dir"}}},
      {u"HKEY_LOCAL_MACHINE",
       u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\OrvaleRovoriv.exe",
       {{exe, u""}}},
      {u"HKEY_LOCAL_MACHINE",
       u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvale会议",
       {{u"Orvale会议", u"DisplayName"},
        {u"/data/Apps/VOK_ROVORIV/uninstall.exe", u"UninstallString"},
        {exe, u"DisplayIcon"},
        {u"1.0.0.0", u"DisplayVersion"},
        {kPublisherName, u"Publisher"}}},
      {u"HKEY_CLASSES_ROOT", u"OVROVORIV", {{u"Orvale会议", u""}, {exe, u"URL Protocol"}}},
      {u"HKEY_CLASSES_ROOT", u"OVROVORIV\\shell\\open\\command", {{command, u""}}},
      {u"HKEY_LOCAL_MACHINE",
       u"SOFTWARE\\Classes\\OVROVORIV\\shell\\open\\command",
       {{command, u""}}},
  };
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(expected[i].root, items[i].root_name) << i;
    EXPECT_EQ(U8(expected[i].key), U8(items[i].key_path)) << i;
    EXPECT_EQ(expected[i].values, items[i].values) << i;
    EXPECT_FALSE(items[i].remove);
  }
  EXPECT_EQ(6u, BuildRegistryList());
  EXPECT_EQ(6u, GetRegistryList().size());
  AddRegistryValue(u"HKEY_LOCAL_MACHINE", u"software\\orvale\\vok_rovoriv", u"x", u"y");
  EXPECT_EQ(7u, GetRegistryList().size());
  AddRegistryValue(u"HKEY_LOCAL_MACHINE", u"Software\\Orvale\\VOK_ROVORIV", u"$INSTDIR/a", u"z");
  EXPECT_EQ(7u, GetRegistryList().size());
  EXPECT_EQ(u"/data/Apps/VOK_ROVORIV/a", GetRegistryList()[0].values[2].first);
}

TEST_F(SetupListsTest, WrittenRegistryListLandsInTheStore) {
  SetInstallDir(u"/data/Apps/VOK_ROVORIV/");
  BuildRegistryList();
  for (const RegistryItem& item : GetRegistryList()) EXPECT_TRUE(WriteRegistryItem(item));
  EXPECT_EQ(
      u"/data/Apps/VOK_ROVORIV/",
      ReadRegistryString(u"HKEY_LOCAL_MACHINE", u"Software\\Orvale\\VOK_ROVORIV", u"install_dir"));
  // Rows 11 and 12 meet on the same key, as they do under the classes root.
  auto command = Store().QueryValue(platform::RegistryRoot::kClassesRoot,
                                    "OVROVORIV\\shell\\open\\command", "");
  ASSERT_TRUE(command);
  EXPECT_EQ("\"/data/Apps/VOK_ROVORIV/OrvaleRovoriv.exe\" --url=\"%1\"", command->text);
}

TEST_F(SetupListsTest, FourShortcutsWithTargetFolderAndTheProgramsPictures) {
  fs::create_directories(StartMenu());
  fs::create_directories(Desktop());
  // The package carries a picture beside each program the links start.
  const std::string inst = dir_.Child("Apps/VOK_ROVORIV") + "/";
  ASSERT_TRUE(setup_test::WriteText(inst + "OrvaleRovoriv.png", "png"));
  ASSERT_TRUE(setup_test::WriteText(inst + "uninstall.png", "png"));
  SetInstallDir(U16(inst));
  ASSERT_TRUE(CreateAppShortcuts());
  struct Link {
    std::string path, exec, icon;
    bool in_menu;
  } links[] = {
      // Started without a terminal, the uninstaller tells its outcome in a message box.
      {StartMenu() + "Orvale会议/卸载Orvale会议.desktop",
       "\"" + inst + "uninstall.exe\" \"--message-box\"", inst + "uninstall.png", true},
      {StartMenu() + "Orvale会议/Orvale会议.desktop", "\"" + inst + "OrvaleRovoriv.exe\"",
       inst + "OrvaleRovoriv.png", true},
      // The second link to the application: the menu shows the application once.
      {StartMenu() + "Orvale会议.desktop", "\"" + inst + "OrvaleRovoriv.exe\"",
       inst + "OrvaleRovoriv.png", false},
      {Desktop() + "Orvale会议.desktop", "\"" + inst + "OrvaleRovoriv.exe\"",
       inst + "OrvaleRovoriv.png", true},
  };
  for (const Link& link : links) {
    std::string text = ov_testing::FileContents(link.path);
    EXPECT_NE(std::string::npos, text.find("\nExec=" + link.exec + "\n")) << link.path << text;
    EXPECT_NE(std::string::npos, text.find("\nPath=" + inst.substr(0, inst.size() - 1) + "\n"))
        << link.path;
    EXPECT_NE(std::string::npos, text.find("\nIcon=" + link.icon + "\n")) << link.path;
    EXPECT_EQ(link.in_menu, text.find("\nNoDisplay=true\n") == std::string::npos) << link.path;
  }
  EXPECT_EQ(fs::perms::owner_exec, fs::status(links[3].path).permissions() & fs::perms::owner_exec);
  EXPECT_EQ(fs::perms::none, fs::status(links[2].path).permissions() & fs::perms::owner_exec);

  // The delete list removes exactly what was made.
  BuildDeleteList();
  for (const std::u16string& entry : GetDeleteList()) DeleteDirectoryRecursively(entry);
  for (const Link& link : links) EXPECT_FALSE(fs::exists(link.path)) << link.path;
  EXPECT_FALSE(fs::exists(StartMenu() + "Orvale会议"));
}

TEST_F(SetupListsTest, MissingMenuAndDesktopFoldersAreMade) {
  SetInstallDir(u"/data/Apps/VOK_ROVORIV/");
  // A fresh account has neither an applications nor a desktop folder.
  EXPECT_TRUE(CreateAppShortcuts());
  EXPECT_TRUE(fs::exists(StartMenu() + "Orvale会议.desktop"));
  EXPECT_TRUE(fs::exists(StartMenu() + "Orvale会议/Orvale会议.desktop"));
  EXPECT_TRUE(fs::exists(Desktop() + "Orvale会议.desktop"));
}

TEST_F(SetupListsTest, LastShortcutDecidesTheResult) {
  SetInstallDir(u"/data/Apps/VOK_ROVORIV/");
  // A file where the desktop folder belongs: the desktop link, the last one, fails.
  ASSERT_TRUE(setup_test::WriteText(dir_.path() + "/home/Desktop", "not a folder"));
  EXPECT_FALSE(CreateAppShortcuts());
  EXPECT_TRUE(fs::exists(StartMenu() + "Orvale会议.desktop"));
  EXPECT_TRUE(fs::exists(StartMenu() + "Orvale会议/Orvale会议.desktop"));
}

// The desktop link of the old install is deleted with the rights it is written with. A root-only
// folder the user names as the desktop keeps what root put there, a folder of the link's name
// included; the user's own desktop loses the old link.
TEST(SetupDeleteList, RootDeletesTheDesktopLinkOnlyWithItsWritersRights) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act for another user";
  struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  TempDir shared(TempDirAccess::kEveryUser);
  const std::string other_desktop = shared.Child("other/Desktop");
  const std::string link_name = "Orvale会议.desktop";
  ASSERT_TRUE(setup_test::WriteText(other_desktop + "/" + link_name + "/file", "root's"));
  enum class Named { kRootOnlyFolder, kRootsFile, kNothing };
  const struct {
    Named named;
    bool link_goes;
  } cases[] = {
      {Named::kRootOnlyFolder, false}, {Named::kRootsFile, false}, {Named::kNothing, true}};
  int number = 0;
  for (const auto& c : cases) {
    const std::string root = shared.Child("case" + std::to_string(++number));
    SCOPED_TRACE(root);
    fs::create_directories(root);
    // No invoking user: HOME is the user's, and so is the settings file read from there.
    ScopedInstallScope scope(root, /*system=*/true);
    const std::string home = root + "/home";
    for (const std::string& folder : {home, home + "/.config"})
      ASSERT_EQ(0, chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid));
    std::string desktop = home + "/Desktop";
    if (c.named != Named::kNothing) {
      desktop = c.named == Named::kRootOnlyFolder ? other_desktop : shared.Child("roots/Desktop");
      const std::string dirs = home + "/.config/user-dirs.dirs";
      ASSERT_TRUE(setup_test::WriteText(dirs, "XDG_DESKTOP_DIR=\"" + desktop + "\"\n"));
      ASSERT_EQ(0, chown(dirs.c_str(), nobody->pw_uid, nobody->pw_gid));
    }
    if (c.named == Named::kRootsFile) {
      ASSERT_TRUE(setup_test::WriteText(desktop + "/" + link_name, "root's"));
    }
    if (c.named == Named::kNothing) {
      // The old install's link, written as the user.
      SetInstallDir(u"/data/Apps/VOK_ROVORIV/");
      ASSERT_TRUE(CreateShortcut(
          {u"/data/Apps/VOK_ROVORIV/OrvaleRovoriv.exe", U16(desktop + "/" + link_name), u""}));
    }
    const std::string link = desktop + "/" + link_name;
    ASSERT_TRUE(fs::exists(link));

    BuildDeleteList();
    const std::vector<std::u16string> list = GetDeleteList();
    ASSERT_EQ(U16(link), list.back());
    for (const std::u16string& entry : list) DeleteDirectoryRecursively(entry);
    EXPECT_EQ(!c.link_goes, fs::exists(link));
  }
  EXPECT_EQ("root's", ov_testing::FileContents(other_desktop + "/" + link_name + "/file"));
}

// The older menu folder is emptied and removed with the rights of whoever can change its place:
// where another user leads it (to a folder only root may see, through a link of that user's or a
// folder whose ACL lets that user write) root deletes nothing; a user's own menu folder loses
// what the list names with that user's rights in a user install, and nothing in a system one,
// whose menu is root's: what the user holds there is theirs. Its desktop database is refreshed
// the same way: with that user's rights in a user install, not at all in a system one.
TEST(SetupDeleteList, RootEmptiesTheMenuFolderOnlyWithTheRightsOfWhoeverCanChangeIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act for another user";
  struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  TempDir shared(TempDirAccess::kEveryUser);
  const std::string secret = shared.Child("secret");
  for (const char* file : {"Orvale会议/README", "Orvale会议/sub/kept"})
    ASSERT_TRUE(setup_test::WriteText(secret + "/" + file, "root's"));
  ASSERT_EQ(0, chmod(secret.c_str(), 0700));
  const auto give = [&](const std::string& path) {
    ASSERT_EQ(0, lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid)) << path;
  };
  enum class Menu { kUsersLinkToRootsFolder, kRootsLinkBelowAnAcl, kUsersOwn };
  const struct {
    Menu menu;
    bool system;
    bool emptied;  // the user's own menu folder lost what the list names
  } cases[] = {
      {Menu::kUsersLinkToRootsFolder, true, false},
      {Menu::kRootsLinkBelowAnAcl, true, false},
      {Menu::kUsersOwn, true, false},
      {Menu::kUsersOwn, false, true},
  };
  int number = 0;
  for (const auto& c : cases) {
    const std::string root = shared.Child("case" + std::to_string(++number));
    SCOPED_TRACE(root);
    fs::create_directories(root);
    ScopedInstallScope scope(root, c.system);
    const std::string share =
        c.system ? root + "/sys/usr/local/share" : root + "/home/.local/share";
    const std::string menu = share + "/applications";
    fs::create_directories(share);
    if (c.menu == Menu::kUsersLinkToRootsFolder) {
      give(share);
      fs::create_directory_symlink(secret, menu);
      give(menu);
    } else if (c.menu == Menu::kRootsLinkBelowAnAcl) {
      const std::string acl = "setfacl -m u:" + std::to_string(nobody->pw_uid) + ":rwx '" + share;
      if (std::system((acl + "' 2>/dev/null").c_str()) != 0) continue;  // no ACLs here
      fs::create_directory_symlink(secret, menu);
    } else {
      for (const char* file : {"Orvale会议/README", "Orvale会议/sub/theirs", "Orvale会议.desktop"})
        ASSERT_TRUE(setup_test::WriteText(menu + "/" + file, "the user's"));
      ASSERT_TRUE(setup_test::WriteText(menu + "/theirs.desktop",
                                        "[Desktop Entry]\nType=Application\nName=Theirs\n"
                                        "Exec=/bin/true\nMimeType=x-scheme-handler/theirs;\n"));
      for (const char* path : {"", "/Orvale会议", "/Orvale会议/README", "/Orvale会议/sub",
                               "/Orvale会议/sub/theirs", "/Orvale会议.desktop", "/theirs.desktop"})
        give(menu + path);
    }

    BuildDeleteList();
    for (const std::u16string& entry : GetDeleteList()) DeleteDirectoryRecursively(entry);
    for (const char* file : {"Orvale会议/README", "Orvale会议/sub/kept"})
      EXPECT_EQ("root's", ov_testing::FileContents(secret + "/" + file)) << file;
    if (c.menu != Menu::kUsersOwn) {
      EXPECT_TRUE(fs::exists(menu + "/Orvale会议"));
      continue;
    }
    for (const char* file : {"Orvale会议/README", "Orvale会议/sub/theirs", "Orvale会议.desktop"}) {
      EXPECT_EQ(c.emptied ? "" : "the user's", ov_testing::FileContents(menu + "/" + file)) << file;
    }
    EXPECT_EQ(!c.emptied, fs::exists(menu + "/Orvale会议"));
    if (ov_testing::FindProgram("update-desktop-database").empty()) continue;
    RefreshDesktopDatabase();
    struct stat cache;
    ASSERT_EQ(c.emptied, lstat((menu + "/mimeinfo.cache").c_str(), &cache) == 0);
    if (c.emptied) {
      EXPECT_EQ(nobody->pw_uid, cache.st_uid);
    }
  }
}

}  // namespace
