// The uninstaller after a real install of the payload this test program carries: what the install
// wrote goes, what others put beside it stays, and an install recorded elsewhere keeps its links
// and keys.

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "install_test_support.h"
#include "platform/fsutil/path_control.h"
#include "platform/processes/processes.h"
#include "platform/registry/registry_store.h"
#include "setup/main/setup_data.h"
#include "setup/uninstall.h"
#include "setup_test_support.h"
#include "testing/program_lookup.h"
#include "testing/wait.h"

namespace {

namespace fs = std::filesystem;
using ov_testing::FileContents;
using setup_test::InstallTest;
using setup_test::U16;
using setup_test::U8;

// The files of the payload's top folder (setup/tests/payload/release).
const std::vector<std::string> kPayloadFiles = {"OrvaleRovoriv.exe", "uninstall.exe",
                                                "vc_redist.x86.exe"};

class UninstallTest : public InstallTest {
 protected:
  // The user's data folder follows XDG_DATA_HOME, as in the program.
  void SetUp() override {
    InstallTest::SetUp();
    const char* data_home = std::getenv("XDG_DATA_HOME");
    saved_data_home_ = data_home ? data_home : "";
    setenv("XDG_DATA_HOME", dir_.Child("home/.local/share").c_str(), 1);
  }
  void TearDown() override {
    setenv("XDG_DATA_HOME", saved_data_home_.c_str(), 1);
    InstallTest::TearDown();
  }

  std::string Folder() const { return dir_.Child("apps/VOK_ROVORIV") + "/"; }
  std::string Menu() const { return dir_.Child("home/.local/share/applications") + "/"; }
  std::string UserData() const { return dir_.Child("home/.local/share/Orvale/VOK_ROVORIV") + "/"; }
  std::vector<std::string> Links() const {
    return {Menu() + "Orvale会议/卸载Orvale会议.desktop", Menu() + "Orvale会议/Orvale会议.desktop",
            Menu() + "Orvale会议.desktop", dir_.Child("home/Desktop/Orvale会议.desktop"),
            Menu() + "ovrovoriv-url-handler.desktop"};
  }
  std::string saved_data_home_;
  // The note the run-time installer leaves in `folder` once it has run: it runs on its own, after
  // the install.
  static void RemoveRuntimeNote(const std::string& folder) {
    EXPECT_TRUE(setup_test::WaitForRuntimeInstaller(folder)) << folder;
    fs::remove(folder + "vc_redist.started");
  }
  bool HasKey(platform::RegistryRoot root, const char* key) const {
    return setup_test::Store().KeyExists(root, key);
  }
  void InstallIntoFolder() {
    const setup_test::Outcome outcome = Install(nullptr, nullptr, Folder());
    ASSERT_EQ(0u, outcome.code) << U8(outcome.text);
    for (const std::string& link : Links()) ASSERT_TRUE(fs::exists(link)) << link;
    // What the application keeps for the user once it ran.
    ASSERT_TRUE(setup_test::WriteText(UserData() + "OrvaleRovoriv_log.txt", "app: done 0\n"));
    ASSERT_TRUE(setup_test::WriteText(UserData() + "kit/logs/kit.log", "kit"));
  }
};

TEST_F(UninstallTest, RemovesWhatTheInstallWroteAndNothingElse) {
  InstallIntoFolder();
  // Others' things beside ours.
  ASSERT_TRUE(setup_test::WriteText(Folder() + "notes.txt", "the user's"));
  ASSERT_TRUE(setup_test::WriteText(Menu() + "other-app.desktop", "[Desktop Entry]\n"));
  platform::RegistryStore store = setup_test::Store();
  ASSERT_TRUE(store.CreateKey(platform::RegistryRoot::kLocalMachine, "Software\\Orvale\\Other"));

  const UninstallResult result = Uninstall(U16(Folder()), kPayloadFiles);
  ASSERT_EQ(0, result.code) << result.error;
  for (const std::string& link : Links()) EXPECT_FALSE(fs::exists(link)) << link;
  EXPECT_FALSE(fs::exists(Menu() + "Orvale会议"));
  for (const std::string& file : kPayloadFiles) EXPECT_FALSE(fs::exists(Folder() + file)) << file;
  EXPECT_FALSE(fs::exists(UserData()));
  for (const char* key :
       {"Software\\Orvale\\VOK_ROVORIV",
        "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\OrvaleRovoriv.exe",
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvale会议"})
    EXPECT_FALSE(HasKey(platform::RegistryRoot::kLocalMachine, key)) << key;
  EXPECT_FALSE(HasKey(platform::RegistryRoot::kClassesRoot, "OVROVORIV"));
  if (!ov_testing::FindProgram("update-desktop-database").empty()) {
    EXPECT_EQ(std::string::npos, FileContents(Menu() + "mimeinfo.cache").find("ovrovoriv"))
        << "the handler is gone from the desktop's cache too";
  }

  // Not ours: they stay, and so does the folder that still holds them.
  EXPECT_EQ("the user's", FileContents(Folder() + "notes.txt"));
  EXPECT_TRUE(fs::exists(Menu() + "other-app.desktop"));
  EXPECT_TRUE(HasKey(platform::RegistryRoot::kLocalMachine, "Software\\Orvale\\Other"));
  EXPECT_TRUE(fs::exists(dir_.Child("apps/VOK_ROVORIV/sub/data.txt"))) << "not a package file";
}

TEST_F(UninstallTest, AnEmptiedFolderGoesAndALaterInstallElsewhereKeepsItsLinksAndKeys) {
  InstallIntoFolder();
  fs::remove_all(Folder() + "sub");
  RemoveRuntimeNote(Folder());
  // A later install elsewhere is the one the registry names.
  platform::RegistryStore store = setup_test::Store();
  const std::string later = dir_.Child("later/VOK_ROVORIV") + "/";
  ASSERT_TRUE(store.SetValue(platform::RegistryRoot::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV",
                             "install_dir", platform::RegistryValue::String(later)));

  const UninstallResult result = Uninstall(U16(Folder()), kPayloadFiles);
  ASSERT_EQ(0, result.code) << result.error;
  EXPECT_FALSE(fs::exists(Folder()));
  for (const std::string& link : Links()) EXPECT_TRUE(fs::exists(link)) << link;
  EXPECT_EQ(U16(later), ReadRegistryString(u"HKEY_LOCAL_MACHINE", u"Software\\Orvale\\VOK_ROVORIV",
                                           u"install_dir"));
}

// The install and its uninstaller take the same folders: a folder the user names gets the install
// folder's name unless it has it already, in any letter case.
TEST_F(UninstallTest, EveryFolderTheInstallTakesItsUninstallerRemoves) {
  const struct {
    std::string named;
    std::string folder;
  } cases[] = {
      {dir_.Child("myapps"), dir_.Child("myapps/VOK_ROVORIV/")},
      {dir_.Child("lower/vok_rovoriv"), dir_.Child("lower/vok_rovoriv/")},
      {dir_.Child("mixed/Vok_Rovoriv/"), dir_.Child("mixed/Vok_Rovoriv/")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    ResetSetupDataForTesting();  // each install its own process, as in use
    const setup_test::Outcome outcome = Install(nullptr, nullptr, c.named);
    ASSERT_EQ(0u, outcome.code) << U8(outcome.text);
    EXPECT_EQ(U16(c.folder), outcome.install_dir);
    ASSERT_TRUE(fs::exists(c.folder + "uninstall.exe"));
    fs::remove_all(c.folder + "sub");
    RemoveRuntimeNote(c.folder);

    const UninstallResult result = Uninstall(outcome.install_dir, kPayloadFiles);
    ASSERT_EQ(0, result.code) << result.error;
    EXPECT_FALSE(fs::exists(c.folder));
    for (const std::string& link : Links()) EXPECT_FALSE(fs::exists(link)) << link;
  }
}

TEST_F(UninstallTest, AFolderThatIsNoInstallIsLeftAlone) {
  ASSERT_TRUE(setup_test::WriteText(dir_.Child("docs/OrvaleRovoriv.exe"), "not ours"));
  const UninstallResult result = Uninstall(U16(dir_.Child("docs") + "/"), kPayloadFiles);
  EXPECT_EQ(kUninstallNotAnInstallFolder, result.code);
  EXPECT_TRUE(fs::exists(dir_.Child("docs/OrvaleRovoriv.exe")));
  EXPECT_TRUE(result.removed.empty());
}

// The install folder swapped for a link to a folder of root's once the uninstaller checked it:
// the files of the package's names there stay, those of the folder checked go, and the link
// standing in the folder's place is said to be kept.
TEST_F(UninstallTest, AFolderSwappedForALinkAfterTheCheckLosesNothingThere) {
  if (geteuid() == 0 && !platform::OnlyRootCanChange(dir_.path()))
    GTEST_SKIP() << "the temp folder is not root's alone";
  const std::string folder = dir_.Child("apps/VOK_ROVORIV");
  const std::string away = dir_.Child("apps/away");
  const std::string roots = dir_.Child("roots/VOK_ROVORIV");
  for (const std::string& file : kPayloadFiles) {
    ASSERT_TRUE(setup_test::WriteText(folder + "/" + file, "installed"));
    ASSERT_TRUE(setup_test::WriteText(roots + "/" + file, "root's"));
  }
  UninstallOptions options;
  options.checked_before_use = [&](const std::string& path) {
    ASSERT_EQ(Folder(), path);
    ASSERT_EQ(0, rename(folder.c_str(), away.c_str()));
    ASSERT_EQ(0, symlink(roots.c_str(), folder.c_str()));
  };
  const UninstallResult result = Uninstall(U16(Folder()), kPayloadFiles, options);
  ASSERT_EQ(0, result.code) << result.error;
  for (const std::string& file : kPayloadFiles) {
    EXPECT_EQ("root's", FileContents(roots + "/" + file)) << file;
    EXPECT_FALSE(fs::exists(away + "/" + file)) << file;
    EXPECT_NE(result.removed.end(),
              std::find(result.removed.begin(), result.removed.end(), Folder() + file))
        << file;
  }
  EXPECT_TRUE(fs::is_symlink(folder));
  EXPECT_NE(result.kept.end(), std::find(result.kept.begin(), result.kept.end(), folder));
}

// A root uninstall removes the desktop link with the rights it was written with: a root-only folder
// that the user's settings name as the desktop keeps a folder of the link's name, said as kept;
// the user's own desktop loses the link.
TEST(RootUninstall, RemovesTheDesktopLinkOnlyWithItsWritersRights) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act for another user";
  struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  ov_testing::TempDir shared(ov_testing::TempDirAccess::kEveryUser);
  const std::string other_desktop = shared.Child("other/Desktop");
  const std::string kept_folder = other_desktop + "/Orvale会议.desktop";
  ASSERT_TRUE(setup_test::WriteText(kept_folder + "/file", "root's"));
  for (const bool named : {true, false}) {
    const std::string root = shared.Child(named ? "named" : "own");
    fs::create_directories(root);
    setup_test::ScopedInstallScope scope(root, /*system=*/true);
    const std::string home = root + "/home";
    for (const std::string& folder : {home, home + "/.config"})
      ASSERT_EQ(0, chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid));
    if (named) {
      const std::string dirs = home + "/.config/user-dirs.dirs";
      ASSERT_TRUE(setup_test::WriteText(dirs, "XDG_DESKTOP_DIR=\"" + other_desktop + "\"\n"));
      ASSERT_EQ(0, chown(dirs.c_str(), nobody->pw_uid, nobody->pw_gid));
    }
    const std::string folder = root + "/apps/VOK_ROVORIV/";
    fs::create_directories(folder);
    SetInstallDir(U16(folder));
    const std::string link = U8(ExpandPathMacro(u"$DESKTOP/Orvale会议.desktop", false));
    if (!named) {
      ASSERT_TRUE(CreateShortcut({U16(folder + "OrvaleRovoriv.exe"), U16(link), u""}));
    }
    ASSERT_TRUE(fs::exists(link));

    const UninstallResult result = Uninstall(U16(folder), {});
    ASSERT_EQ(0, result.code) << result.error;
    const auto& said = named ? result.kept : result.removed;
    EXPECT_NE(said.end(), std::find(said.begin(), said.end(), link)) << link;
    EXPECT_EQ(named, fs::exists(link));
  }
  EXPECT_EQ("root's", FileContents(kept_folder + "/file"));
}

// A system prefix every user may make names in (1777) with no "usr" yet, while a user makes one
// leading to a root-only folder right after each of root's decisions on a path below it, and takes
// it away before the next: a link to that folder, or a folder of the user's own holding a link to
// its "local". A name missing where every user may make it is anyone's: root decides to write and
// remove nothing below "usr", raced or not, and acts only in a folder its own walk holds, so
// neither the install (which goes without its menu links) nor the uninstaller (which says it left
// them) changes anything in the root-only folder. Once root made "usr" itself, both do their work
// there.
TEST_F(UninstallTest, RootsMenuLinksGoNowhereANameMadeAfterItsDecisionLeads) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act beside another user";
  const struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  if (!platform::OnlyRootCanChange(dir_.path()))
    GTEST_SKIP() << platform::WhoCanChange(dir_.path()).Describe();
  const std::string secret = dir_.Child("secret");
  const std::string applications = secret + "/local/share/applications";
  for (const char* file : {"Orvale会议.desktop", "ovrovoriv-url-handler.desktop", "other.desktop",
                           "Orvale会议/README", "Orvale会议/notes.txt",
                           "Orvale会议/Orvale会议.desktop", "Orvale会议/卸载Orvale会议.desktop"}) {
    ASSERT_TRUE(setup_test::WriteText(applications + "/" + file, "root's"));
  }
  fs::create_directories(applications + "/Orvale会议/sub");
  ASSERT_EQ(0, chmod(secret.c_str(), 0700));
  const std::map<std::string, std::string> secret_before = setup_test::TreeSnapshot(secret);

  const auto lchown_to_user = [nobody](const std::string& path) {
    ASSERT_EQ(0, lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid)) << path;
  };
  enum class Way { kLinkToTheFolder, kOwnFolderHoldingALink };
  for (const Way way : {Way::kLinkToTheFolder, Way::kOwnFolderHoldingALink}) {
    const std::string root = dir_.Child(way == Way::kLinkToTheFolder ? "linked" : "renamed");
    SCOPED_TRACE(root);
    const std::string prefix = root + "/sys";
    fs::create_directories(prefix);
    ASSERT_EQ(0, chmod(prefix.c_str(), 01777));
    setup_test::ScopedInstallScope scope(root, /*system=*/true);
    const std::string usr = prefix + "/usr";
    const std::string theirs = prefix + "/theirs";
    if (way == Way::kOwnFolderHoldingALink) {
      ASSERT_EQ(0, mkdir(theirs.c_str(), 0755));
      ASSERT_EQ(0, symlink((secret + "/local").c_str(), (theirs + "/local").c_str()));
      lchown_to_user(theirs + "/local");
      lchown_to_user(theirs);
    }
    const auto there = [&usr] {
      return fs::symlink_status(usr).type() != fs::file_type::not_found;
    };
    const auto make = [&] {
      if (way == Way::kLinkToTheFolder) {
        ASSERT_EQ(0, symlink(secret.c_str(), usr.c_str()));
        lchown_to_user(usr);
      } else {
        ASSERT_EQ(0, rename(theirs.c_str(), usr.c_str()));
      }
    };
    const auto take_away = [&] {
      ASSERT_EQ(0, way == Way::kLinkToTheFolder ? unlink(usr.c_str())
                                                : rename(usr.c_str(), theirs.c_str()));
    };
    // The paths below "usr" that the user raced root's act on.
    std::set<std::string> raced;
    const auto race = [&](const std::string& path, bool decided) {
      if (path.compare(0, usr.size() + 1, usr + "/") != 0) return;
      if (!decided && there()) take_away();
      if (decided && !there()) {
        make();
        raced.insert(path);
      }
    };
    platform::SetRightsDecisionSeamForTesting(race);
    const std::string folder = root + "/apps/VOK_ROVORIV/";
    const setup_test::Outcome outcome = Install(nullptr, nullptr, folder);
    platform::SetRightsDecisionSeamForTesting(nullptr);
    EXPECT_EQ(0u, outcome.code) << U8(outcome.text);
    EXPECT_NE(0u, outcome.skipped_items & InstallUi::kMenuLinks);
    std::string menu = U8(GetStartMenuFolder());
    if (menu.back() == '/') menu.pop_back();
    for (const std::string& link : {menu + "/Orvale会议.desktop", menu + "/卸载Orvale会议.desktop",
                                    menu + ".desktop", U8(GetUrlHandlerEntryPath())})
      EXPECT_EQ(1u, raced.count(link)) << link << " was not raced";
    EXPECT_EQ(secret_before, setup_test::TreeSnapshot(secret)) << "the install";
    RemoveRuntimeNote(folder);

    raced.clear();
    platform::SetRightsDecisionSeamForTesting(race);
    const UninstallResult raced_uninstall = Uninstall(U16(folder), {});
    platform::SetRightsDecisionSeamForTesting(nullptr);
    EXPECT_EQ(0, raced_uninstall.code) << raced_uninstall.error;
    EXPECT_EQ(1u, raced.count(menu + "/Orvale会议.desktop"));
    EXPECT_EQ(secret_before, setup_test::TreeSnapshot(secret)) << "the uninstall";
    for (const std::string& removed : raced_uninstall.removed)
      EXPECT_NE(0u, removed.rfind(usr, 0)) << "said removed: " << removed;

    EXPECT_FALSE(raced_uninstall.left.empty());
    // Once "usr" is root's own, root makes and removes its links there.
    if (there()) take_away();
    ASSERT_EQ(0, mkdir(usr.c_str(), 0755));
    ASSERT_EQ(0u, Install(nullptr, nullptr, folder).code);
    const std::string link = menu + "/Orvale会议.desktop";
    EXPECT_TRUE(fs::is_regular_file(link));
    RemoveRuntimeNote(folder);
    const UninstallResult uninstall = Uninstall(U16(folder), kPayloadFiles);
    EXPECT_NE(uninstall.removed.end(),
              std::find(uninstall.removed.begin(), uninstall.removed.end(), link));
    EXPECT_FALSE(fs::exists(link));
  }
  EXPECT_EQ(secret_before, setup_test::TreeSnapshot(secret));
}

}  // namespace
