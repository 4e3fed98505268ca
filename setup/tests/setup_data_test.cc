/*
 * Checks the setup data functions against temporary folder trees: macro expansion, default and
 * earlier install folders, the opening of an old install folder, OS names, and the mapping of
 * archive entries to target paths. The functions under test are free functions over process-wide
 * state (known folders, install folder, mapping rules), so the order of calls within a test
 * matters. ScopedInstallScope points that state at the test's folder, with true for system scope
 * and false for user scope. Two tests set a folder environment of their own instead and undo it
 * themselves.
 */
#include "setup/main/setup_data.h"

#include <sys/stat.h>

#include "platform/fsutil/path_control.h"
#include "platform/registry/registry_store.h"
#include "setup_test_support.h"

namespace {

namespace fs = std::filesystem;
using ov_testing::TempDir;
using setup_test::ScopedInstallScope;
using setup_test::U16;
using setup_test::U8;

class SetupDataTest : public ::testing::Test {
 protected:
  // A fixture member outlives the ScopedInstallScope local to a test body, so the folder is still
  // there while the scope ends.
  TempDir dir_;
};

// The two modes differ in more than position. For "$DESKTOP/l$INSTDIR/m" the first mode replaces
// only the leading $DESKTOP, while the second replaces only $INSTDIR and leaves $DESKTOP as text.
TEST_F(SetupDataTest, ExpandPathMacroTable) {
  ScopedInstallScope scope(dir_.path(), true);
  const std::u16string desktop = U16(dir_.path() + "/home/Desktop/");
  // The folder ends in a slash, and so does the macro in "$INSTDIR/a". The expansion keeps one of
  // them, giving "/data/Apps/VOK_ROVORIV/a".
  SetInstallDir(u"/data/Apps/VOK_ROVORIV/");
  struct Case {
    std::u16string path;
    // False looks for a macro at the start of the path only; true replaces $INSTDIR wherever it
    // stands, even within quotes.
    bool anywhere;
    std::u16string expected;
  } cases[] = {
      {u"$INSTDIR/", false, u"/data/Apps/VOK_ROVORIV/"},
      {u"$INSTDIR/a/b.txt", false, u"/data/Apps/VOK_ROVORIV/a/b.txt"},
      {u"$INSTDIR/a\\b.txt", false, u"/data/Apps/VOK_ROVORIV/a/b.txt"},
      {u"a\\b", false, u"a\\b"},  // no macro: untouched, separators included
      {u"a/b", true, u"a/b"},
      {u"x$INSTDIR/y", false, u"x$INSTDIR/y"},
      {u"x$INSTDIR/y$INSTDIR/z", true, u"x/data/Apps/VOK_ROVORIV/y/data/Apps/VOK_ROVORIV/z"},
      {u"$DESKTOP/l$INSTDIR/m", false, desktop + u"l$INSTDIR/m"},
      {u"$DESKTOP/l$INSTDIR/m", true, u"$DESKTOP/l/data/Apps/VOK_ROVORIV/m"},
      {u"$instdir/a", false, u"$instdir/a"},  // letter case counts
      {u"\"$INSTDIR/OrvaleRovoriv.exe\" --url=\"%1\"", true,
       u"\"/data/Apps/VOK_ROVORIV/OrvaleRovoriv.exe\" --url=\"%1\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U8(c.expected), U8(ExpandPathMacro(c.path, c.anywhere))) << U8(c.path);
  }
}

// A path below a folder that is not known is none: never the bare remainder (a path relative to
// the current folder) nor one below "/".
TEST_F(SetupDataTest, UnsetFoldersExpandToNoPath) {
  // No SetInstallDir call and no registry record come before these expansions, so both macros lack
  // a folder.
  ScopedInstallScope scope(dir_.path(), true);
  EXPECT_EQ(u"", ExpandPathMacro(u"$INSTDIR/uninstall.exe", false));
  EXPECT_EQ(u"", ExpandPathMacro(u"$PREINSTDIR/a\\b", false));
  // The whole command line comes back empty, not just the macro's part; otherwise a command
  // starting with "/OrvaleRovoriv.exe" would remain.
  EXPECT_EQ(u"", ExpandPathMacro(u"\"$INSTDIR/OrvaleRovoriv.exe\" --url=\"%1\"", true));
}

// In system scope the program, library and menu folders move below "sys", while the desktop,
// documents and local data stay in the user's home. $QUICKLAUNCH has no folder of its own and
// shares the desktop's.
TEST_F(SetupDataTest, SystemScopeFolders) {
  ScopedInstallScope scope(dir_.path(), true);
  const std::string sys = dir_.path() + "/sys";
  const std::string home = dir_.path() + "/home";
  struct Case {
    std::u16string path;
    std::string expected;
  } cases[] = {
      {u"$SYSDIR/x", sys + "/usr/lib/x"},
      {u"$PROGRAMFILES/Orvale\\VOK_ROVORIV\\", sys + "/opt/Orvale/VOK_ROVORIV/"},
      {u"$STARTMENU/Orvale会议\\*.*", sys + "/usr/local/share/applications/Orvale会议/*.*"},
      {u"$DESKTOP/a.desktop", home + "/Desktop/a.desktop"},
      {u"$QUICKLAUNCH/a.desktop", home + "/Desktop/a.desktop"},
      {u"$PERSONAL/d", home + "/Documents/d"},
      {u"$LOCALAPPDATA/Orvale\\VOK_ROVORIV\\", home + "/.local/share/Orvale/VOK_ROVORIV/"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, U8(ExpandPathMacro(c.path, false)));
  // No earlier install is recorded here, so the default is built from the program folder.
  EXPECT_EQ(sys + "/opt/Orvale/VOK_ROVORIV/", U8(GetDefaultInstallDir()));
}

TEST_F(SetupDataTest, UserScopeFoldersAndTheirCache) {
  ScopedInstallScope scope(dir_.path(), false);
  const std::string data = dir_.path() + "/home/.local/share";
  EXPECT_EQ(data + "/Orvale/VOK_ROVORIV/", U8(GetDefaultInstallDir()));
  // This first lookup fills the cache that the last check of the test reads.
  EXPECT_EQ(data + "/applications/x", U8(ExpandPathMacro(u"$STARTMENU/x", false)));
  // The folders are read once: a later change of the environment does not reach them.
  platform::FolderEnvironment other;
  other.euid = geteuid();
  other.scope = "user";
  other.home = "/elsewhere";
  other.xdg_data_home = "/elsewhere/data";
  // No ResetSetupDataForTesting call follows, so the next lookup has to answer from the folders
  // already read.
  platform::SetKnownFoldersForTesting(other);
  EXPECT_EQ(data + "/applications/x", U8(ExpandPathMacro(u"$STARTMENU/x", false)));
}

// A folder that cannot be found (the programs refuse to start then: KnownFolders::Problem) is
// none: nothing lands in "/" for it.
TEST_F(SetupDataTest, AFolderThatCannotBeFoundExpandsToNoPath) {
  platform::FolderEnvironment env;
  env.euid = 12345;  // nobody we know, and no home
  env.scope = "user";
  platform::SetKnownFoldersForTesting(env);
  // Drops folders cached by an earlier test; without it the expansions below could answer from
  // those and never meet this environment.
  ResetSetupDataForTesting();
  // Where the uid does exist, its home is found and the case cannot be set up.
  if (!platform::CurrentKnownFolders()->Home().empty()) GTEST_SKIP() << "uid 12345 exists";
  EXPECT_FALSE(platform::CurrentKnownFolders()->Problem().empty());
  EXPECT_EQ(u"", ExpandPathMacro(u"$STARTMENU/Orvale会议\\x", false));
  EXPECT_EQ(u"", GetDefaultInstallDir());
  // No ScopedInstallScope cleans up in this test, so it takes back both its environment and the
  // cached folders before another test runs.
  platform::SetKnownFoldersForTesting(std::nullopt);
  ResetSetupDataForTesting();
}

// A folder whose name is not UTF-8 cannot be held as text: none, never "" read as "/".
TEST_F(SetupDataTest, AFolderNotUtf8ExpandsToNoPath) {
  platform::FolderEnvironment env;
  env.euid = geteuid();
  env.scope = "user";
  // The byte 0xFF occurs in no valid UTF-8 sequence, so this path cannot be converted to UTF-16.
  env.home = dir_.path() + "/home\xFF";
  platform::SetKnownFoldersForTesting(env);
  ResetSetupDataForTesting();
  EXPECT_FALSE(platform::CurrentKnownFolders()->Problem().empty());
  EXPECT_EQ(u"", ExpandPathMacro(u"$STARTMENU/Orvale会议\\x", false));
  EXPECT_EQ(u"", ExpandPathMacro(u"$DESKTOP/a.desktop", false));
  EXPECT_EQ(u"", GetDefaultInstallDir());
  platform::SetKnownFoldersForTesting(std::nullopt);
  ResetSetupDataForTesting();
}

// Both functions turn backslashes into slashes and fold runs of them into one; the directory form
// also ends in exactly one slash. Empty input stays empty in both, so an unknown folder does not
// turn into "/". A leading double backslash is folded like any other run: "\\srv\share" becomes
// "/srv/share/".
TEST_F(SetupDataTest, NormalizeForms) {
  EXPECT_EQ(u"", NormalizeSeparators(u""));
  EXPECT_EQ(u"/a/b/c", NormalizeSeparators(u"\\a//b\\\\\\c"));
  EXPECT_EQ(u"", NormalizeDirPath(u""));
  EXPECT_EQ(u"/a/b/", NormalizeDirPath(u"/a//b"));
  EXPECT_EQ(u"/a/", NormalizeDirPath(u"/a/"));
  EXPECT_EQ(u"/srv/share/", NormalizeDirPath(u"\\\\srv\\share"));
  EXPECT_EQ(u"/", NormalizeDirPath(u"/"));
}

TEST_F(SetupDataTest, PreviousInstallComesFromTheMachineRegistry) {
  ScopedInstallScope scope(dir_.path(), true);
  // This empty answer must not be cached, or the value written below would not be seen.
  EXPECT_EQ(u"", GetPreviousInstallDir());
  // Opened at the location derived from the current known folders, so the scope above has to be in
  // place first.
  platform::RegistryStore store(
      platform::DefaultRegistryLocation(*platform::CurrentKnownFolders()));
  ASSERT_TRUE(
      store.CreateKey(platform::RegistryRoot::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV"));
  // The key is spelled in another letter case than when it was created. The value mixes a double
  // slash and a backslash, which the reader has to normalize.
  ASSERT_TRUE(store.SetValue(platform::RegistryRoot::kLocalMachine, "SOFTWARE\\orvale\\vok_rovoriv",
                             "install_dir",
                             platform::RegistryValue::String("/data//Old\\VOK_ROVORIV")));
  // Asked again on the next call, then kept.
  EXPECT_EQ(u"/data/Old/VOK_ROVORIV/", GetPreviousInstallDir());
  // A recorded install takes precedence over the program folder as the default.
  EXPECT_EQ(u"/data/Old/VOK_ROVORIV/", GetDefaultInstallDir());
  EXPECT_EQ(u"/data/Old/VOK_ROVORIV/x", ExpandPathMacro(u"$PREINSTDIR/x", false));
}

// The older install's folder as the delete step and the uninstaller hold it: named as an install
// folder, reached however its path is spelled, and as root only where no other user can lead it.
TEST_F(SetupDataTest, OldInstallFolderIsHeldWhereTheRecordedPathLeads) {
  fs::create_directories(dir_.Child("real/VOK_ROVORIV"));
  fs::create_directory_symlink(dir_.Child("real/VOK_ROVORIV"), dir_.Child("VOK_ROVORIV"));
  fs::create_directory_symlink(dir_.Child("real"), dir_.Child("via"));
  fs::create_directories(dir_.Child("users/VOK_ROVORIV"));
  fs::create_directories(dir_.Child("open/VOK_ROVORIV"));
  // Set by chmod because the umask limits the mode a folder is created with.
  chmod(dir_.Child("open").c_str(), 0777);
  const bool root = geteuid() == 0;
  // Only root can give a folder away. For other users "users" stays their own, and its row below
  // expects success.
  if (root) {
    ASSERT_EQ(0, chown(dir_.Child("users").c_str(), 65534, 65534));
  }
  const bool roots_alone = platform::OnlyRootCanChange(dir_.path());
  // The expected result for a well-formed folder inside the temporary one. It is 0 for an ordinary
  // user, and for root if only root can change the temporary path; otherwise root is refused with
  // EPERM before a missing folder or a link is reported.
  const int own = !root || roots_alone ? 0 : EPERM;
  const std::string real = dir_.Child("real/VOK_ROVORIV");
  // The name is judged before the disk is asked: "/usr/lib/" gives EINVAL, while
  // "/nonexistent-for-sure/vok_rovoriv/" passes the name check and gives ENOENT. ".." is not
  // cancelled as text either: "missing/../real" fails because "missing" has to exist.
  struct Case {
    std::string dir;
    int error;  // 0: held
    // The resolved path without its trailing slash, compared only when the folder is held.
    std::string held;
  } cases[] = {
      {real + "/", own, real},
      // However the recorded path is spelled: ".", "..", a link on the way.
      {dir_.path() + "/real/./VOK_ROVORIV/", own, real},
      {dir_.path() + "/real/../real/VOK_ROVORIV/", own, real},
      {dir_.path() + "/missing/../real/VOK_ROVORIV/", own == 0 ? ENOENT : own, ""},
      {dir_.path() + "/via/VOK_ROVORIV/", own, real},
      {dir_.path() + "/missing/VOK_ROVORIV/", own == 0 ? ENOENT : own, ""},
      // Root deletes from no folder another user can change.
      {dir_.path() + "/users/VOK_ROVORIV/", root ? EPERM : 0, dir_.Child("users/VOK_ROVORIV")},
      {dir_.path() + "/open/VOK_ROVORIV/", root ? EPERM : 0, dir_.Child("open/VOK_ROVORIV")},
      {dir_.path() + "/VOK_ROVORIV/", own == 0 ? ELOOP : own, ""},  // a link as its last name
      {real + "/./", EINVAL, ""},
      {real + "/../", EINVAL, ""},
      {"/usr/lib/", EINVAL, ""},
      {"/", EINVAL, ""},
      {"relative/VOK_ROVORIV/", EINVAL, ""},
      // Named as the installer names an install folder: in any letter case, below a folder.
      {"/VOK_ROVORIV/", EINVAL, ""},
      {"/a/XVOK_ROVORIV/", EINVAL, ""},
      {"/nonexistent-for-sure/vok_rovoriv/", ENOENT, ""},
      {"/nonexistent-for-sure/Vok_Rovoriv/", ENOENT, ""},
      {"", EINVAL, ""},
  };
  for (const Case& c : cases) {
    const platform::HeldFolder held = OpenOldInstallDir(U16(c.dir));
    EXPECT_EQ(c.error, held.error) << c.dir;
    if (c.error == 0) {
      EXPECT_EQ(c.held, held.path) << c.dir;
    }
  }
  // One folder, however it is reached.
  EXPECT_TRUE(IsSameFolder(OpenOldInstallDir(U16(real + "/")),
                           OpenOldInstallDir(U16(dir_.path() + "/via/VOK_ROVORIV/"))) ||
              own != 0);
  // A folder that could not be opened equals no other.
  EXPECT_FALSE(IsSameFolder(OpenOldInstallDir(U16(real + "/")),
                            OpenOldInstallDir(U16(dir_.path() + "/missing/VOK_ROVORIV/"))));
}

// Rows are platform, major and minor version, then two values that refine the name. For version
// 6.1 a fourth value of 1 gives "Windows 7" and 3 gives the server name; a last value of 9 adds
// "64-bit" and 0 adds "32-bit". Version 6.2 is unknown but keeps the suffix, while 5.3 gets none.
TEST_F(SetupDataTest, OsNameTable) {
  struct Case {
    OsVersionInfo info;
    std::u16string name;
  } cases[] = {
      {{kPlatformWin32Nt, 6, 1, 1, 9}, u"Windows 7 64-bit"},
      {{kPlatformWin32Nt, 6, 1, 3, 0}, u"Windows Server 2008 R2 32-bit"},
      {{kPlatformWin32Nt, 6, 0, 1, 0}, u"Windows Vista 32-bit"},
      {{kPlatformWin32Nt, 6, 0, 2, 5}, u"Windows Server 2008"},
      {{kPlatformWin32Nt, 6, 2, 1, 9}, u"Unknow 64-bit"},
      {{kPlatformWin32Nt, 10, 0, 1, 9}, u"Unknow 64-bit"},
      {{kPlatformWin32Nt, 4, 0, 1, 0}, u"Microsoft Windows NT 4.0"},
      {{kPlatformWin32Nt, 4, 10, 1, 0}, u"Microsoft Windows 98"},
      {{kPlatformWin32Nt, 4, 90, 1, 0}, u"Microsoft Windows Me"},
      {{kPlatformWin32Nt, 5, 0, 1, 0}, u"Windows 2000"},
      {{kPlatformWin32Nt, 5, 1, 1, 0}, u"Windows XP"},
      {{kPlatformWin32Nt, 5, 2, 1, 9}, u"Windows Server 2003"},
      {{kPlatformWin32Nt, 5, 3, 1, 9}, u"Unknow"},
      {{1, 6, 1, 1, 9}, u"Unknow"},
  };
  for (const Case& c : cases) EXPECT_EQ(U8(c.name), U8(GetOsName(c.info)));
  // Without an argument the running system is named, which gives "Unknow" here. The mapping
  // conditions tested further down depend on that.
  EXPECT_EQ(u"Unknow", GetOsName());
  EXPECT_TRUE(OsNameContains(u"Unk"));
  EXPECT_FALSE(OsNameContains(u"unk"));
}

// A rule matches by prefix, but only at a folder boundary. "a/b" takes "A/B/c" because a slash
// follows the prefix, and not "a/bc", where a "c" follows. An empty source matches nothing.
TEST_F(SetupDataTest, MatchMappingRuleTable) {
  struct Case {
    std::u16string entry, source;
    bool match;
  } cases[] = {
      {u"RELEASE/A.DLL", u"release/", true},
      {u"releases/a.dll", u"release/", false},
      {u"release/", u"release/", true},
      {u"release", u"release/", false},
      {u"a/b", u"a/b", true},
      {u"A/B/c", u"a/b", true},
      {u"a/bc", u"a/b", false},
      {u"x", u"", false},
      {u"Ärelease/x", u"ärelease/", false},  // only A-Z fold
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.match, MatchMappingRule(c.entry, c.source)) << U8(c.entry) << " " << U8(c.source);
  }
}

// No rule is added here, so the built-in one applies: it strips "release/" and puts the rest in
// the install folder. Entries it does not match, such as "releases\a.dll", keep their whole path
// below that folder. An empty entry maps to nothing, not to the folder itself.
TEST_F(SetupDataTest, MapArchivePathTable) {
  ScopedInstallScope scope(dir_.path(), true);
  SetInstallDir(u"/data/Apps/VOK_ROVORIV/");
  struct Case {
    std::u16string entry, mapped;
  } cases[] = {
      {u"release\\bin\\a.dll", u"/data/Apps/VOK_ROVORIV/bin/a.dll"},
      {u"Release/x.txt", u"/data/Apps/VOK_ROVORIV/x.txt"},
      {u"RELEASE\\\\A.DLL", u"/data/Apps/VOK_ROVORIV/A.DLL"},
      {u"readme.txt", u"/data/Apps/VOK_ROVORIV/readme.txt"},
      {u"releases\\a.dll", u"/data/Apps/VOK_ROVORIV/releases/a.dll"},
      {u"release\\", u"/data/Apps/VOK_ROVORIV/"},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(U8(c.mapped), U8(MapArchivePath(c.entry))) << U8(c.entry);
}

TEST_F(SetupDataTest, LaterRulesConditionsAndFileDestinations) {
  ScopedInstallScope scope(dir_.path(), true);
  SetInstallDir(u"/i/VOK_ROVORIV/");
  AddMappingRule(u"extra/", u"$INSTDIR/more/", u"Windows");  // condition never met here
  AddMappingRule(u"docs/manual.pdf", u"$INSTDIR/manual.pdf", u"");
  // An empty target means that matching entries are not unpacked at all.
  AddMappingRule(u"skip/", u"", u"");
  AddMappingRule(u"release/", u"$INSTDIR/ignored/", u"");
  // With its condition unmet the entry maps to nothing; it does not fall back to the install
  // folder.
  EXPECT_EQ(u"", MapArchivePath(u"extra/a"));
  // This target has no trailing slash, so it is the full name of the file.
  EXPECT_EQ(u"/i/VOK_ROVORIV/manual.pdf", MapArchivePath(u"docs\\manual.pdf"));
  EXPECT_EQ(u"", MapArchivePath(u"skip/x"));
  // The given rules are not empty, so the built-in rule is never added: the later release rule
  // decides.
  EXPECT_EQ(u"/i/VOK_ROVORIV/ignored/a", MapArchivePath(u"release/a"));
  // This target ends in a slash, so it is a folder and the entry's last name is appended:
  // "dir/sub" becomes "d/sub".
  AddMappingRule(u"dir/sub", u"$INSTDIR/d/", u"");
  EXPECT_EQ(u"/i/VOK_ROVORIV/d/sub", MapArchivePath(u"dir/sub"));
}

}  // namespace
