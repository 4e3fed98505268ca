/*
 * Turns hand-filled FolderEnvironment values into KnownFolders objects and checks the scope,
 * folders, refusal messages and invoking user that come out. Tests start from UserEnv or an empty
 * environment, change the fields they are about and build the object afterwards, since it copies
 * the environment and keeps the desktop it first finds. Settings files are real ones in temporary
 * folders, because the desktop is read from disk. Tests that need root, the user nobody or an
 * unused uid skip themselves where the machine lacks it. The rights hook and the process-wide
 * folders are global state, so the tests that set them put them back.
 */
#include "platform/known_folders/known_folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "common/user_entry.h"
#include "platform/processes/processes.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

// The data and config folders differ from the defaults .local/share and .config, so a result shows
// whether the variable or the fallback was used. No uid variable, login uid or display owner is
// set, so there is no invoking user unless a test adds one. The home need not exist: a
// user-dirs.dirs that cannot be read names nothing, and the default folders hold.
FolderEnvironment UserEnv(const std::string& home) {
  FolderEnvironment env;
  env.euid = 1000;
  env.home = home;
  env.xdg_data_home = home + "/data";
  env.xdg_config_home = home + "/config";
  return env;
}

// An unknown VOKINST_SCOPE is named as a problem, whatever scope it leaves; set but empty is no
// scope either, never taken as unset.
TEST(KnownFolders, ScopeFollowsOverrideThenEffectiveUser) {
  const std::string takes =
      ": it takes user (this user's own folders) or system (the whole machine's, as root), or is "
      "left unset";
  // A row checks two separate answers: the constructor falls back to the euid for a scope it does
  // not know, while Problem still reports the value. Matching is exact, so euid 0 with "User"
  // gives kSystem and a message quoting "User". Problem looks at the scope first, so the other
  // variables play no part in these messages.
  struct Case {
    uid_t euid;
    std::optional<std::string> scope;
    InstallScope expected;
    std::string problem;
  } cases[] = {
      {0, std::nullopt, InstallScope::kSystem, ""},
      {1000, std::nullopt, InstallScope::kUser, ""},
      {0, "user", InstallScope::kUser, ""},
      {1000, "system", InstallScope::kSystem, ""},
      {0, "", InstallScope::kSystem, "VOKINST_SCOPE is set but empty" + takes},
      {1000, "", InstallScope::kUser, "VOKINST_SCOPE is set but empty" + takes},
      {0, "bogus", InstallScope::kSystem, "VOKINST_SCOPE is \"bogus\"" + takes},
      {0, "User", InstallScope::kSystem, "VOKINST_SCOPE is \"User\"" + takes},
      {1000, "SYSTEM", InstallScope::kUser, "VOKINST_SCOPE is \"SYSTEM\"" + takes},
      {1000, " user", InstallScope::kUser, "VOKINST_SCOPE is \" user\"" + takes},
      {1000, "user\xFF", InstallScope::kUser, "VOKINST_SCOPE is \"user\\xff\"" + takes},
  };
  for (const Case& c : cases) {
    FolderEnvironment env = UserEnv("/h");
    env.euid = c.euid;
    env.scope = c.scope;
    const KnownFolders folders(env);
    // Keeps the unset rows apart from the empty ones in a failure message, where both would
    // otherwise print as nothing.
    const std::string shown = c.scope.value_or("unset");
    EXPECT_EQ(c.expected, folders.scope()) << c.euid << " " << shown;
    EXPECT_EQ(c.problem, folders.Problem()) << c.euid << " " << shown;
  }
}

// Every folder variable the scope uses is used as given or refused by name: set but empty (where
// no standard makes empty mean unset), relative, or not UTF-8 (the installer keeps its folders as
// text). Nothing is ever put below a folder refused so.
TEST(KnownFolders, AFolderVariableThatCannotBeUsedIsRefusedByName) {
  const std::string not_utf8 =
      ": not UTF-8 text, which the installer keeps its folders as (its lists, links and "
      "registry); name a folder whose name is UTF-8";
  const std::string prefix_takes =
      " (it takes an absolute folder every system folder is put below, or is left unset)";
  struct Case {
    const char* what;
    // Edits a fresh environment made for the row, so no change carries over into the next one.
    std::function<void(FolderEnvironment*)> change;
    std::string problem;
  } cases[] = {
      {"as given", [](FolderEnvironment*) {}, ""},
      {"a prefix", [](FolderEnvironment* e) { e->system_prefix = "/p"; }, ""},
      {"the root as prefix", [](FolderEnvironment* e) { e->system_prefix = "/"; }, ""},
      {"an empty prefix", [](FolderEnvironment* e) { e->system_prefix = ""; },
       "VOKINST_SYSTEM_PREFIX is set but empty: it names no folder" + prefix_takes},
      {"a relative prefix", [](FolderEnvironment* e) { e->system_prefix = "rel"; },
       "VOKINST_SYSTEM_PREFIX is \"rel\": not an absolute path" + prefix_takes},
      {"a prefix not UTF-8", [](FolderEnvironment* e) { e->system_prefix = "/p\xFF"; },
       "VOKINST_SYSTEM_PREFIX is \"/p\\xff\"" + not_utf8 + prefix_takes},
      {"a prefix in user scope, unused",
       [](FolderEnvironment* e) {
         // Problem checks the prefix in system scope alone; in user scope no folder made from the
         // data home uses it, so the relative value goes unreported.
         e->scope = "user";
         e->system_prefix = "rel";
       },
       ""},
      {"an empty HOME", [](FolderEnvironment* e) { e->home = ""; },
       "HOME is set but empty: it names no folder"},
      {"a relative HOME", [](FolderEnvironment* e) { e->home = "../u"; },
       "HOME is \"../u\": not an absolute path"},
      {"a HOME in Latin-1", [](FolderEnvironment* e) { e->home = "/home/andr\xE9"; },
       "HOME is \"/home/andr\\xe9\"" + not_utf8},
      {"a HOME in UTF-8", [](FolderEnvironment* e) { e->home = "/home/andr\xC3\xA9"; }, ""},
      {"an empty XDG_DATA_HOME, as unset", [](FolderEnvironment* e) { e->xdg_data_home = ""; }, ""},
      {"a relative XDG_DATA_HOME", [](FolderEnvironment* e) { e->xdg_data_home = "data"; },
       "XDG_DATA_HOME is \"data\": not an absolute path"},
      {"an XDG_DATA_HOME in GBK", [](FolderEnvironment* e) { e->xdg_data_home = "/d\xD6\xD0"; },
       "XDG_DATA_HOME is \"/d\\xd6\\xd0\"" + not_utf8},
      {"a relative XDG_CONFIG_HOME", [](FolderEnvironment* e) { e->xdg_config_home = "./c"; },
       "XDG_CONFIG_HOME is \"./c\": not an absolute path"},
  };
  for (const auto& c : cases) {
    FolderEnvironment env = UserEnv("/h");
    // Set before the row's change, so that a row can still choose user scope. The prefix rows need
    // system scope to be checked at all.
    env.scope = "system";
    c.change(&env);
    EXPECT_EQ(c.problem, KnownFolders(env).Problem()) << c.what;
  }
  // The folders of a value refused lie nowhere: never below "/" or the current folder.
  FolderEnvironment env = UserEnv("/h");
  env.scope = "system";
  env.system_prefix = "rel";
  // The constructor takes over an absolute prefix only; "rel" leaves system_prefix_ empty, and the
  // folder is "" + "/opt".
  EXPECT_EQ("/opt", KnownFolders(env).Get(KnownFolder::kProgramFiles)) << "no prefix put before";
  // The reset also drops the system scope. With euid 1000 the scope is now user, where
  // kProgramFiles is the data home.
  env = UserEnv("/h");
  env.home = "rel";
  // Emptied so that DataHome has to go through Home, which answers "" for "rel". Without its check
  // for an empty home, DataHome would return "/.local/share".
  env.xdg_data_home = "";
  EXPECT_EQ("", KnownFolders(env).DataHome());
  EXPECT_EQ("", KnownFolders(env).Get(KnownFolder::kProgramFiles));
  env = UserEnv("/h");
  // A relative data home does not fall back to the valid home "/h". Get tests for the empty result
  // before it appends, or the answer would be "/applications".
  env.xdg_data_home = "data";
  EXPECT_EQ("", KnownFolders(env).Get(KnownFolder::kCommonPrograms));
}

// HOME unset is the user database's home; a user without one there has no folders at all.
TEST(KnownFolders, NoHomeAtAllIsRefused) {
  FolderEnvironment env;
  env.euid = 12345;  // nobody we know
  // The test needs a uid without an entry: with one, Home would return that user's folder and
  // nothing would be refused.
  if (common::LookUpUserEntry(env.euid)) GTEST_SKIP() << "uid 12345 exists";
  const KnownFolders folders(env);
  EXPECT_EQ("HOME is unset and the user database names no home for user 12345", folders.Problem());
  EXPECT_EQ("", folders.Get(KnownFolder::kProgramFiles));
  EXPECT_EQ("", folders.Get(KnownFolder::kCommonPrograms));
}

// A desktop folder user-dirs.dirs names is carried too: one that is not UTF-8 is refused.
TEST(KnownFolders, ADesktopNamedInAnotherEncodingIsRefusedByName) {
  ov_testing::TempDir dir;
  FolderEnvironment env = UserEnv(dir.path());
  ASSERT_TRUE(std::filesystem::create_directories(dir.path() + "/config"));
  // ParseUserDir works on bytes, so it expands $HOME and passes the rest on unchanged. Problem
  // checks the encoding afterwards, and the message shows the byte D7 as \xd7.
  ASSERT_TRUE(ov_testing::WriteFile(dir.path() + "/config/user-dirs.dirs",
                                    "XDG_DESKTOP_DIR=\"$HOME/\xD7\xC0\xC3\xE6\"\n"));
  // The desktop is the last thing Problem looks at, so this message also shows that scope, home
  // and the XDG folders passed.
  EXPECT_EQ("the desktop folder \"" + dir.path() +
                "/\\xd7\\xc0\\xc3\\xe6\" (XDG_DESKTOP_DIR of user-dirs.dirs): not UTF-8 text, "
                "which the installer keeps its folders as (its lists, links and registry); name a "
                "folder whose name is UTF-8",
            KnownFolders(env).Problem());
}

TEST(KnownFolders, SystemScopeFoldersLieUnderThePrefix) {
  FolderEnvironment env = UserEnv("/h");
  // A given scope overrides the euid, so system folders can be checked with euid 1000 and without
  // running as root.
  env.scope = "system";
  env.system_prefix = "/tmp/prefix";
  KnownFolders folders(env);
  EXPECT_EQ("/tmp/prefix/opt", folders.Get(KnownFolder::kProgramFiles));
  EXPECT_EQ("/tmp/prefix/usr/local/share/applications", folders.Get(KnownFolder::kCommonPrograms));
  EXPECT_EQ("/tmp/prefix/usr/lib", folders.Get(KnownFolder::kSystem));
  // Without an invoking user the desktop is the current user's.
  EXPECT_EQ("/h/Desktop", folders.Get(KnownFolder::kCommonDesktop));
  // Per-user data takes no prefix even in system scope: Get returns DataHome for it in both
  // scopes.
  EXPECT_EQ("/h/data", folders.Get(KnownFolder::kLocalAppData));
}

TEST(KnownFolders, UserScopeFoldersLieInTheUsersDataFolders) {
  // No scope is given, so euid 1000 selects user scope. Programs and per-user data then share one
  // folder, and the menu entries lie below it.
  KnownFolders folders(UserEnv("/h"));
  EXPECT_EQ("/h/data", folders.Get(KnownFolder::kProgramFiles));
  EXPECT_EQ("/h/data/applications", folders.Get(KnownFolder::kCommonPrograms));
  EXPECT_EQ("/h/Desktop", folders.Get(KnownFolder::kCommonDesktop));
  // Nothing names the documents folder here, so UserDirOrDefault puts its fallback below the home.
  EXPECT_EQ("/h/Documents", folders.Get(KnownFolder::kPersonal));
  EXPECT_EQ("/h/data", folders.Get(KnownFolder::kLocalAppData));
}

TEST(KnownFolders, DataAndConfigFallBackToTheHomeFolder) {
  FolderEnvironment env;
  env.euid = 1000;
  // The trailing slash is there to be trimmed: Home makes "/h/" into "/h", so the results hold no
  // "//".
  env.home = "/h/";
  KnownFolders folders(env);
  EXPECT_EQ("/h/.local/share", folders.DataHome());
  EXPECT_EQ("/h/.config", folders.ConfigHome());
}

// HOME unset: the user database's home, root's for root.
TEST(KnownFolders, AnUnsetHomeIsTheUserDatabases) {
  const std::optional<common::UserEntry> root = common::LookUpUserEntry(0);
  ASSERT_TRUE(root.has_value());
  FolderEnvironment env;
  // Just a value in the structure: the entry of uid 0 is looked up whoever runs the test. With no
  // scope given it also selects system scope.
  env.euid = 0;
  const KnownFolders folders(env);
  // Home trims trailing slashes, so the comparison relies on an entry without one: "/root" comes
  // back as "/root", and the config folder is "/root/.config".
  EXPECT_EQ(root->home, folders.Home());
  EXPECT_EQ(root->home + "/.config", folders.ConfigHome());
  EXPECT_EQ("", folders.Problem());
}

// create_directories returns true when it made a folder, and false if all were there already. A
// second call for the same home would therefore fail an ASSERT_TRUE.
bool MakeConfigDir(const std::string& home) {
  return std::filesystem::create_directories(home + "/config");
}

TEST(KnownFolders, UserDirsFileNamesTheDesktopAndDocuments) {
  ov_testing::TempDir dir;
  FolderEnvironment env = UserEnv(dir.path());
  ASSERT_TRUE(MakeConfigDir(dir.path()));
  // The lines take different ways through ParseUserDir: the comment is skipped, "$HOME/" is
  // replaced by the home, the absolute value loses its trailing slash, and the relative value is
  // passed over.
  ASSERT_TRUE(ov_testing::WriteFile(dir.path() + "/config/user-dirs.dirs",
                                    "# written by xdg-user-dirs-update\n"
                                    "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
                                    "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n"
                                    "XDG_DOWNLOAD_DIR=\"relative\"\n"));
  KnownFolders folders(env);
  EXPECT_EQ(dir.path() + "/桌面", folders.Get(KnownFolder::kCommonDesktop));
  EXPECT_EQ("/srv/docs", folders.Get(KnownFolder::kPersonal));
  // A relative value counts as not named, so the answer is empty and not "/x/relative". A missing
  // file gives the same answer.
  EXPECT_EQ("", ReadUserDir(dir.path() + "/config/user-dirs.dirs", "XDG_DOWNLOAD_DIR", "/x"));
  EXPECT_EQ("", ReadUserDir(dir.path() + "/missing", "XDG_DESKTOP_DIR", "/x"));
}

// What another program may leave as user-dirs.dirs is not read: the default folders hold.
TEST(KnownFolders, UserDirsFileThatIsALinkFifoOrHugeIsIgnored) {
  ov_testing::TempDir dir;
  ASSERT_TRUE(MakeConfigDir(dir.path()));
  const std::string user_dirs = dir.path() + "/config/user-dirs.dirs";
  const std::string good = "XDG_DESKTOP_DIR=\"/srv/desk\"\n";
  // The link's target is a valid setting, so following the link would show up as "/srv/desk".
  ASSERT_TRUE(ov_testing::WriteFile(dir.Child("real.dirs"), good));
  // The third file begins with a valid line and goes on for 1048576 more bytes, past the limit of
  // 65536. It must be refused whole; reading just its first part would find "/srv/desk".
  const std::vector<std::function<bool()>> makers = {
      [&] { return symlink(dir.Child("real.dirs").c_str(), user_dirs.c_str()) == 0; },
      [&] { return mkfifo(user_dirs.c_str(), 0600) == 0; },  // opened with no writer: no hang
      [&] { return ov_testing::WriteFile(user_dirs, good + std::string(1 << 20, '#')); },
  };
  for (size_t i = 0; i < makers.size(); ++i) {
    // Clears the last round's entry, since symlink and mkfifo fail on a name that exists. On a
    // link it removes the link and leaves real.dirs alone; in the first round there is nothing to
    // remove.
    std::filesystem::remove(user_dirs);
    ASSERT_TRUE(makers[i]()) << i;
    // Two separate readers are checked: ReadUserDir goes through ReadRegularFile, the desktop
    // below through ReadFileWithRights. Both have to turn the file down.
    EXPECT_EQ("", ReadUserDir(user_dirs, "XDG_DESKTOP_DIR", "/x")) << i;
    EXPECT_EQ(dir.path() + "/Desktop",
              KnownFolders(UserEnv(dir.path())).Get(KnownFolder::kCommonDesktop))
        << i;
  }
}

TEST(KnownFolders, InvokingUserComesFromPkexecThenSudoAndNeverRoot) {
  struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  FolderEnvironment env = UserEnv("/h");
  env.scope = "system";
  // PKEXEC_UID is empty here and does not parse, so InvokingUser goes on to SUDO_UID.
  env.sudo_uid = std::to_string(nobody->pw_uid);
  // Without this agreement the variable alone would name nobody as the invoking user.
  env.login_uid = nobody->pw_uid;
  auto user = KnownFolders(env).InvokingUser();
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(nobody->pw_uid, user->uid);
  // With an invoking user the desktop comes from that user's home in the database, not from "/h"
  // in the environment.
  EXPECT_EQ(std::string(nobody->pw_dir) + "/Desktop",
            KnownFolders(env).Get(KnownFolder::kCommonDesktop));

  env.pkexec_uid = "0";
  env.sudo_uid = "0";
  // The login uid agrees with the variables here, so it is the check for uid 0 that refuses root.
  env.login_uid = 0;
  EXPECT_FALSE(KnownFolders(env).InvokingUser().has_value());
  for (const char* bad : {"12x", "", "-1", "4294967295", "4294967296", "99999999999"}) {
    env.sudo_uid = bad;
    EXPECT_FALSE(KnownFolders(env).InvokingUser().has_value()) << bad;
  }
  env.scope = "user";
  env.sudo_uid = std::to_string(nobody->pw_uid);
  env.login_uid = nobody->pw_uid;
  EXPECT_FALSE(KnownFolders(env).InvokingUser().has_value());
}

// The variables are anyone's to set (su keeps the caller's environment): the user they name is
// the invoking user only when the session's login uid or the display's owner agrees.
TEST(KnownFolders, TheInvokingUserNamedByAVariableMustBeTheLoginsOrTheDisplays) {
  struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  const uid_t named = nobody->pw_uid;
  // It just has to differ from the named uid. It needs no account, because InvokingUser looks up
  // the named user and merely compares this one.
  const uid_t caller = named - 1;  // the user who ran su with the variable set
  const std::string uid = std::to_string(named);
  // One agreeing source is enough: the pkexec row has the named user as login and another as
  // display owner, and still passes. In the last row the login and display are root's, which match
  // no one but root, so the named user is refused.
  const struct {
    const char* what;
    std::string pkexec_uid, sudo_uid;
    std::optional<uid_t> login_uid, display_owner;
    bool invoking;
  } cases[] = {
      {"sudo in the user's session", "", uid, named, std::nullopt, true},
      {"sudo on the user's display, no login uid", "", uid, std::nullopt, named, true},
      {"pkexec in the user's session", uid, "", named, caller, true},
      {"nothing agrees", "", uid, std::nullopt, std::nullopt, false},
      {"su by another user", "", uid, caller, std::nullopt, false},
      {"su by another user on their display", "", uid, caller, caller, false},
      {"su by another user, pkexec's variable", uid, "", caller, std::nullopt, false},
      {"root's own login", "", uid, 0u, 0u, false},
  };
  for (const auto& c : cases) {
    FolderEnvironment env = UserEnv("/h");
    env.scope = "system";
    env.pkexec_uid = c.pkexec_uid;
    env.sudo_uid = c.sudo_uid;
    env.login_uid = c.login_uid;
    env.display_owner = c.display_owner;
    const KnownFolders folders(env);
    EXPECT_EQ(c.invoking, folders.InvokingUser().has_value()) << c.what;
    // Desktop gives the invoking user as named_by even when the default folder is used. Without
    // one, "/h/config" holds no settings, so the default desktop is used and named_by stays empty.
    EXPECT_EQ(c.invoking ? std::optional<uid_t>(named) : std::nullopt, folders.Desktop().named_by)
        << c.what;
  }
}

// Root without an invoking user reads its own user-dirs.dirs with the rights of whoever can change
// the file's place, and the desktop it names is that user's naming.
TEST(KnownFolders, RootReadsTheDesktopSettingWithTheRightsOfItsPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to read as another user";
  struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  const uid_t user = nobody->pw_uid;
  // The folders below are read with another user's rights as well as root's, so that user must be
  // able to get in here.
  ov_testing::TempDir shared(ov_testing::TempDirAccess::kEveryUser);
  // Make a parent before its child: create_directories would make a missing parent itself, owned
  // by root and with the mode the umask leaves. For the same reason the mode is set by chmod
  // afterwards. The owner's number serves as the group id too.
  const auto make = [&](const std::string& name, uid_t owner, mode_t mode) {
    const std::string path = shared.Child(name);
    std::filesystem::create_directories(path);
    EXPECT_EQ(0, chown(path.c_str(), owner, owner));
    EXPECT_EQ(0, chmod(path.c_str(), mode));
    return path;
  };
  const auto write_dirs = [](const std::string& config, uid_t owner, const std::string& desktop) {
    const std::string file = config + "/user-dirs.dirs";
    EXPECT_TRUE(ov_testing::WriteFile(file, "XDG_DESKTOP_DIR=\"" + desktop + "\"\n"));
    EXPECT_EQ(0, chown(file.c_str(), owner, owner));
    // With 0600 the file opens for its owner and for root alone, so what is read shows whose
    // rights were used.
    EXPECT_EQ(0, chmod(file.c_str(), 0600));
  };
  // The user's own settings, in the user's home.
  const std::string users = make("users", user, 0755);
  write_dirs(make("users/config", user, 0755), user, "/srv/users-desk");
  // The user's config folder is a link to a root-only folder whose settings only root may read.
  const std::string linked = make("linked", user, 0755);
  write_dirs(make("secret", 0, 0700), 0, "/srv/secret-desk");
  std::filesystem::create_directory_symlink(shared.Child("secret"), linked + "/config");
  // lchown changes the link itself. chown would follow it and hand the root-only folder to the
  // user, which would undo the case.
  EXPECT_EQ(0, lchown((linked + "/config").c_str(), user, user));
  // Root's own settings.
  const std::string roots = make("roots", 0, 0755);
  write_dirs(make("roots/config", 0, 0755), 0, "/srv/roots-desk");
  // A home every user may change: its settings are no one's to read for root.
  const std::string open = make("open", 0, 0777);
  // The file and its folder are root's, but the parent's mode 0777 lets any user swap "config" for
  // another. The setting must stay unread, although root could open it.
  write_dirs(make("open/config", 0, 0755), 0, "/srv/open-desk");

  // named_by is set in the first row alone, where the user's rights read a setting that names a
  // desktop. A setting read with root's own rights leaves it empty, and so does the default
  // folder.
  const struct {
    std::string home;
    NamedFolder expected;
  } cases[] = {
      {users, {"/srv/users-desk", user}},
      {linked, {linked + "/Desktop", std::nullopt}},
      {roots, {"/srv/roots-desk", std::nullopt}},
      {open, {open + "/Desktop", std::nullopt}},
  };
  for (const auto& c : cases) {
    FolderEnvironment env = UserEnv(c.home);
    // With no uid variable set InvokingUser answers nothing, so FindDesktop reads the settings in
    // the config folder of this environment.
    env.scope = "system";
    const NamedFolder desktop = KnownFolders(env).Desktop();
    EXPECT_EQ(c.expected.path, desktop.path) << c.home;
    EXPECT_EQ(c.expected.named_by, desktop.named_by) << c.home;
  }
}

// Root's own settings would lie in a folder every user may make names in (1777) where "config"
// is missing when root decides whose rights read them; a user makes it right then: a link to a
// root-only folder holding settings, or a folder of the user's own with settings in it. Root reads
// neither and keeps the default desktop.
TEST(KnownFolders, RootReadsNoSettingsThroughANameMadeAfterItsDecision) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act beside another user";
  struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  ov_testing::TempDir shared(ov_testing::TempDirAccess::kEveryUser);
  const std::string secret = shared.Child("secret");
  std::filesystem::create_directories(secret);
  ASSERT_EQ(0, chmod(secret.c_str(), 0700));
  ASSERT_TRUE(ov_testing::WriteFile(secret + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"/srv/s\"\n"));
  const std::string theirs = shared.Child("theirs");
  std::filesystem::create_directories(theirs);
  ASSERT_TRUE(ov_testing::WriteFile(theirs + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"/srv/u\"\n"));
  for (const std::string& path : {theirs, theirs + "/user-dirs.dirs"})
    ASSERT_EQ(0, chown(path.c_str(), nobody->pw_uid, nobody->pw_gid));
  const std::string home = shared.Child("home");
  std::filesystem::create_directories(home);
  // With the sticky bit any user may add a name here, but may not rename or remove those of
  // others. "config" is left missing, so there is a name to take.
  ASSERT_EQ(0, chmod(home.c_str(), 01777));
  const std::string config = home + "/config";
  // ASSERT macros return from the function they are in, so they need one returning void; here that
  // leaves the lambda, not the test. The rename uses up "theirs", so it can run once.
  const std::function<void()> makes[] = {
      [&] {
        ASSERT_EQ(0, symlink(secret.c_str(), config.c_str()));
        ASSERT_EQ(0, lchown(config.c_str(), nobody->pw_uid, nobody->pw_gid));
      },
      [&] { ASSERT_EQ(0, rename(theirs.c_str(), config.c_str())); },
  };
  for (const auto& make : makes) {
    // Counts the times the name was made. The expected result is the plain default, which would
    // also come out if the hook had not fired, so the test must prove that it did.
    int raced = 0;
    SetRightsDecisionSeamForTesting([&](const std::string& path, bool decided) {
      // Acts once the rights for this file are decided and before it is read, and only while
      // "config" is missing. As exists follows links, the new link to the folder counts as
      // present, and a later decision does not run make again.
      if (decided && path == config + "/user-dirs.dirs" && !std::filesystem::exists(config)) {
        make();
        ++raced;
      }
    });
    FolderEnvironment env = UserEnv(home);
    env.euid = 0;
    env.scope = "system";
    const NamedFolder desktop = KnownFolders(env).Desktop();
    // The hook refers to locals of this loop, so it is taken out before they go and before the
    // checks.
    SetRightsDecisionSeamForTesting(nullptr);
    EXPECT_EQ(1, raced);
    // Reading through the link would give "/srv/s", and reading the user's folder "/srv/u"; the
    // default shows that neither happened.
    EXPECT_EQ(home + "/Desktop", desktop.path);
    EXPECT_FALSE(desktop.named_by);
    // The next round needs the name free again. unlink takes away the link and leaves the folder
    // it points to; the folder moved in by the last round can stay.
    if (std::filesystem::is_symlink(config)) {
      ASSERT_EQ(0, unlink(config.c_str()));
    }
  }
}

TEST(KnownFolders, TestsCanReplaceTheProcessFolders) {
  SetKnownFoldersForTesting(UserEnv("/replaced"));
  EXPECT_EQ("/replaced/data", CurrentKnownFolders()->DataHome());
  // Empties the slot, so the next CurrentKnownFolders builds its object from the process
  // environment again. It also keeps "/replaced" out of later tests in this process.
  SetKnownFoldersForTesting(std::nullopt);
  // The real data home depends on the machine, so the check is that the replacement is gone.
  EXPECT_NE("/replaced/data", CurrentKnownFolders()->DataHome());
}

}  // namespace
}  // namespace platform
