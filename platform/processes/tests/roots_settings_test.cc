#include "platform/processes/roots_settings.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/user_entry.h"
#include "platform/fsutil/path_control.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

// Root's own folder and a home of another user's (nobody) in it; `skip` says why not when that
// cannot be.
struct HomesOfRootAndUser {
  HomesOfRootAndUser() {
    const struct passwd* nobody = getpwnam("nobody");
    skip = geteuid() != 0 ? "needs root to give a home to another user"
           : !nobody      ? "no user nobody"
                          : WhoCanChange(dir.path()).Describe();
    if (!skip.empty()) return;
    user = nobody->pw_uid;
    mkdir(dir.Child("roots").c_str(), 0700);
    mkdir(dir.Child("users").c_str(), 0700);
    if (chown(dir.Child("users").c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
      skip = "the user's home cannot be given";
  }

  // Makes `path` the user's.
  void Give(const std::string& path) const {
    if (lchown(path.c_str(), user, static_cast<gid_t>(-1)) != 0) std::perror(path.c_str());
  }

  // The user's child that reads their own file must reach it.
  ov_testing::TempDir dir{ov_testing::TempDirAccess::kEveryUser};
  uid_t user = 0;
  std::string skip;
};

std::vector<const char*> Environment(const std::vector<std::string>& entries) {
  std::vector<const char*> env;
  for (const std::string& entry : entries) env.push_back(entry.c_str());
  env.push_back(nullptr);
  return env;
}

// Root runs with another user's settings when any place its environment names as theirs is the
// user's: HOME, an XDG folder set beside a HOME of root's, the runtime folder, or the X authority
// file.
TEST(JudgeRootsSettings, NamesTheFirstSettingsPlaceAnotherUserCanChange) {
  HomesOfRootAndUser homes;
  if (!homes.skip.empty()) GTEST_SKIP() << homes.skip;
  const std::string roots = homes.dir.Child("roots");
  const std::string users = homes.dir.Child("users");
  const struct {
    const char* what;
    std::vector<std::string> env;
    std::string place;  // empty: root's alone
  } cases[] = {
      {"root's own home", {"HOME=" + roots}, ""},
      {"root's home with its own folders named",
       {"HOME=" + roots, "XDG_CONFIG_HOME=" + roots + "/c", "XAUTHORITY=" + roots + "/auth"},
       ""},
      {"the user's home", {"HOME=" + users}, users},
      {"the user's folders named beside root's home",
       {"HOME=" + roots, "XDG_CONFIG_HOME=" + users + "/.config"},
       users},
      {"the user's cache", {"HOME=" + roots, "XDG_CACHE_HOME=" + users + "/.cache"}, users},
      {"the user's runtime folder", {"HOME=" + roots, "XDG_RUNTIME_DIR=" + users}, users},
      {"the user's X authority", {"HOME=" + roots, "XAUTHORITY=" + users + "/auth"}, users},
      // Relative values name no place.
      {"a relative home", {"HOME=home"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.place, JudgeRootsSettings(Environment(c.env).data()).users.place) << c.what;
  }
}

// Root's own process keeps PATH (its own), the locale, the display, the terminal and the
// installer's own variables, each only with a value of its kind; nothing else, whatever it names,
// and no relative path.
TEST(AllowedEnvironment, KeepsOnlyWhatIsAllowedWithValuesOfItsKind) {
  const std::string path = std::string("PATH=") + kRootsPath;
  const struct {
    std::vector<std::string> env;
    std::vector<std::string> kept;
  } cases[] = {
      {{}, {path}},
      {{"PATH=/home/u/bin:.", "HOME=/home/u", "USER=u", "SHELL=/bin/sh"}, {path}},
      // What libraries open by the name a variable gives.
      {{"TZ=/home/u/fifo",
        "TZ=:../../../home/u/fifo",
        "TZDIR=/home/u/zones",
        "LIBTHAI_DICTDIR=/home/u/thai",
        "XLOCALELIBDIR=/home/u/x",
        "XCOMPOSEFILE=/home/u/c",
        "FONTCONFIG_FILE=/home/u/f",
        "XKEYSYMDB=/k",
        "XCMSDB=/c",
        "ICU_DATA=/i",
        "XML_CATALOG_FILES=/x",
        "HOSTALIASES=/h",
        "TERMINFO=/t",
        "TMPDIR=/home/u/tmp",
        "GCONV_PATH=/g",
        "LOCPATH=/l",
        "XAUTHORITY=/home/u/.Xauthority",
        "XDG_RUNTIME_DIR=/run/user/1000",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
        "LD_PRELOAD=/home/u/p.so",
        "SUDO_UID=1000",
        "ASAN_OPTIONS=log_path=/home/u/a"},
       {path}},
      {{"LANG=zh_CN.UTF-8", "LC_ALL=C", "LC_MESSAGES=en_US.UTF-8@euro", "LANGUAGE=zh_CN:en",
        "DISPLAY=:0", "TERM=xterm-256color"},
       {path, "LANG=zh_CN.UTF-8", "LC_ALL=C", "LC_MESSAGES=en_US.UTF-8@euro", "LANGUAGE=zh_CN:en",
        "DISPLAY=:0", "TERM=xterm-256color"}},
      // Every locale category of the C library by its name, and no other name that begins as
      // theirs do, whatever its value.
      {{"LC_CTYPE=C", "LC_NUMERIC=C", "LC_TIME=C", "LC_COLLATE=C", "LC_MONETARY=C", "LC_PAPER=C",
        "LC_NAME=C", "LC_ADDRESS=C", "LC_TELEPHONE=C", "LC_MEASUREMENT=C", "LC_IDENTIFICATION=C",
        "LC_ADMIN_TOKEN=C", "LC_=C", "LC_ALLX=C", "LC_TERMINAL=C", "LC_ctype=C"},
       {path, "LC_CTYPE=C", "LC_NUMERIC=C", "LC_TIME=C", "LC_COLLATE=C", "LC_MONETARY=C",
        "LC_PAPER=C", "LC_NAME=C", "LC_ADDRESS=C", "LC_TELEPHONE=C", "LC_MEASUREMENT=C",
        "LC_IDENTIFICATION=C"}},
      {{"DISPLAY=localhost:10.0"}, {path, "DISPLAY=localhost:10.0"}},
      // A display name of 255 characters is the longest kept.
      {{"DISPLAY=" + std::string(253, 'a') + ":0"},
       {path, "DISPLAY=" + std::string(253, 'a') + ":0"}},
      {{"DISPLAY=" + std::string(254, 'a') + ":0"}, {path}},
      {{"DISPLAY=:05"}, {path, "DISPLAY=:05"}},
      // The installer's own, absolute where they name a path.
      {{"VOKINST_SCOPE=system", "VOKINST_SYSTEM_PREFIX=/t/sys", "VOKINST_LOCK_DIR=/t/run",
        "VOKINST_CHOOSER=zenity", "VOKINST_HOLD_FINISHED=1", "WINSHIM_BACKEND=x11"},
       {path, "VOKINST_SCOPE=system", "VOKINST_SYSTEM_PREFIX=/t/sys", "VOKINST_LOCK_DIR=/t/run",
        "VOKINST_CHOOSER=zenity", "VOKINST_HOLD_FINISHED=1", "WINSHIM_BACKEND=x11"}},
      {{"VOKINST_SYSTEM_PREFIX=sys", "VOKINST_LOCK_DIR=run/x", "VOKINST_CHOOSER=./chooser",
        "VOKINST_SCOPE=../u", "VOKINST_OTHER=x", "WINSHIM_BACKEND=.."},
       {path}},
      {{"VOKINST_CHOOSER=/t/chooser"}, {path, "VOKINST_CHOOSER=/t/chooser"}},
      // The first of a name set twice, as getenv takes it.
      {{"LANG=C", "LANG=/home/u/l"}, {path, "LANG=C"}},
  };
  for (const auto& c : cases) {
    std::string said;
    for (const std::string& entry : c.env) said += entry + " ";
    EXPECT_EQ(c.kept, AllowedEnvironment(Environment(c.env).data())) << said;
  }
  // A locale, a display or a terminal named by a path, or by nothing, and a display name Xlib
  // would read otherwise than it stands: each alone, as only the first entry of a name is judged.
  for (const char* entry :
       {"LANG=/home/u/locale", "LC_ALL=../../home/u/l", "LC_CTYPE=.", "LANGUAGE=zh:../u",
        "LANG=", "DISPLAY=/tmp/.X11-unix/X0", "DISPLAY=unix/x:0", "DISPLAY=:0.x",
        "DISPLAY=:4294967301", "DISPLAY=: 5", "DISPLAY=", "TERM=../../home/u/t"}) {
    EXPECT_EQ(std::vector<std::string>{path}, AllowedEnvironment(Environment({entry}).data()))
        << entry;
  }
}

// The display's owner is whoever stands for the X authority file: root for a file of root's
// alone, the user for one in their home, named or found below HOME.
TEST(JudgeRootsSettings, TakesTheDisplaysOwnerFromTheAuthorityFile) {
  HomesOfRootAndUser homes;
  if (!homes.skip.empty()) GTEST_SKIP() << homes.skip;
  const std::string roots = homes.dir.Child("roots");
  const std::string users = homes.dir.Child("users");
  using Whose = ActingRights::Whose;
  const struct {
    std::vector<std::string> env;
    std::string authority;
    Whose whose;
  } cases[] = {
      {{"HOME=" + roots}, roots + "/.Xauthority", Whose::kOurs},
      {{"HOME=" + users}, users + "/.Xauthority", Whose::kUsers},
      {{"HOME=" + roots, "XAUTHORITY=" + users + "/a"}, users + "/a", Whose::kUsers},
      {{"HOME=" + users, "XAUTHORITY=" + roots + "/a"}, roots + "/a", Whose::kOurs},
      {{"HOME=h", "XAUTHORITY=a"}, "", Whose::kOurs},
  };
  for (const auto& c : cases) {
    const RootsSettingsJudgement judged = JudgeRootsSettings(Environment(c.env).data());
    EXPECT_EQ(c.authority, judged.authority);
    EXPECT_EQ(c.whose, judged.display.whose) << c.authority;
    if (c.whose == Whose::kUsers) {
      EXPECT_EQ(homes.user, judged.display.user.uid) << c.authority;
    }
  }
}

// What the decision leaves in a process started as root with the user's settings: the allowed
// environment alone, with root's HOME, the cursor theme of the system's folders, and the X
// authority as a copy of the user's regular file, or none where they put a link or a FIFO there,
// and why (`expected_unread`, after the file's name). The installer's places still see the
// environment it was started with. `authority` is made by `plant`; returns the number of faults,
// each said on stderr.
int TakeWithUsersSettings(const HomesOfRootAndUser& homes,
                          const std::function<void(const std::string&)>& plant,
                          const std::string& expected_authority,
                          const std::string& expected_unread) {
  const std::string users = homes.dir.Child("users");
  const std::string authority = users + "/.Xauthority";
  plant(authority);
  int faults = 0;
  const auto expect = [&faults](bool holds, const std::string& what) {
    if (!holds) {
      std::fprintf(stderr, "fault: %s\n", what.c_str());
      ++faults;
    }
  };
  clearenv();
  setenv("HOME", users.c_str(), 1);
  for (const char* name : {"XDG_CONFIG_HOME", "XCOMPOSEFILE", "FONTCONFIG_FILE", "TZ", "TZDIR",
                           "LIBTHAI_DICTDIR", "XLOCALELIBDIR", "GCONV_PATH", "XCURSOR_PATH"})
    setenv(name, (users + "/x").c_str(), 1);
  setenv("LANG", "zh_CN.UTF-8", 1);
  setenv("VOKINST_SCOPE", "system", 1);
  setenv("OTHER_SETTING", "x", 1);
  const RootsSettings& settings = TakeRootsOwnSettings();
  expect(settings.state == RootsSettings::State::kTaken, "the settings were not taken");
  const std::optional<common::UserEntry> root = common::LookUpUserEntry(0);
  const char* xauthority = std::getenv("XAUTHORITY");
  std::vector<std::string> expected = {
      std::string("PATH=") + kRootsPath,
      "LANG=zh_CN.UTF-8",
      "VOKINST_SCOPE=system",
      "HOME=" + (root ? root->home : std::string("?")),
      std::string("XAUTHORITY=") + (xauthority ? xauthority : ""),
      std::string("XCURSOR_PATH=") + kSystemIconFolders,
      std::string("XCURSOR_THEME=") + kRootsCursorTheme,
  };
  std::vector<std::string> held;
  for (char** entry = environ; *entry; ++entry) held.emplace_back(*entry);
  std::sort(expected.begin(), expected.end());
  std::sort(held.begin(), held.end());
  std::string said;
  for (const std::string& entry : held) said += " " + entry;
  expect(held == expected, "the environment holds" + said);
  expect(StartedEnvironmentValue("HOME") == users, "the started HOME is lost");
  std::string copy;
  // As Xlib opens it ("/dev/null": no authority at all).
  FILE* named = xauthority ? std::fopen(xauthority, "rb") : nullptr;
  expect(named != nullptr,
         std::string("XAUTHORITY cannot be read: ") + (xauthority ? xauthority : "unset"));
  for (int c; named && (c = std::fgetc(named)) != EOF;) copy.push_back(static_cast<char>(c));
  if (named) std::fclose(named);
  expect(copy == expected_authority, "the authority read is \"" + copy + "\"");
  const std::string unread =
      expected_unread.empty() ? "" : "the X authority file " + authority + expected_unread;
  expect(settings.authority_not_read == unread,
         "why it was not read: \"" + settings.authority_not_read + "\"");
  return faults;
}

// TakeWithUsersSettings in a process of its own: its faults are the exit status; the folders that
// process made go before it exits.
[[noreturn]] void ExitWithFaults(std::optional<HomesOfRootAndUser>* homes,
                                 const std::function<void(const std::string&)>& plant,
                                 const std::string& expected_authority,
                                 const std::string& expected_unread) {
  const int faults = TakeWithUsersSettings(**homes, plant, expected_authority, expected_unread);
  homes->reset();
  std::exit(faults);
}

TEST(TakeRootsOwnSettings, LeavesTheUsersSettingsAndCopiesTheirAuthority) {
  // The decision is taken only while the calling thread is the process's only one. A child forked
  // from the test has ThreadSanitizer's own thread beside it, so each case runs in a program
  // started afresh, as the installer's are (and that makes its own folders).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::optional<HomesOfRootAndUser> held(std::in_place);
  const HomesOfRootAndUser& homes = *held;
  if (!homes.skip.empty()) GTEST_SKIP() << homes.skip;
  const std::string secret = homes.dir.Child("roots") + "/secret";
  FILE* file = std::fopen(secret.c_str(), "w");
  ASSERT_NE(nullptr, file);
  std::fputs("root's own", file);
  std::fclose(file);
  const std::string fifo_folder = homes.dir.Child("roots") + "/fifos";
  ASSERT_EQ(0, mkdir(fifo_folder.c_str(), 0700));
  const struct {
    const char* what;
    std::function<void(const std::string&)> plant;
    std::string expected;
    std::string unread;
  } cases[] = {
      {"the user's own file",
       [&](const std::string& path) {
         FILE* own = std::fopen(path.c_str(), "w");
         std::fputs("cookie", own);
         std::fclose(own);
         homes.Give(path);
       },
       "cookie", ""},
      {"a link into a root-only file",
       [&](const std::string& path) {
         (void)!symlink(secret.c_str(), path.c_str());
         homes.Give(path);
       },
       "", " is not read: it is a symbolic link"},
      {"no file", [](const std::string&) {}, "", " is not read: it does not exist"},
      {"a file larger than an authority's",
       [&](const std::string& path) {
         FILE* large = std::fopen(path.c_str(), "w");
         std::fputs(std::string((1 << 20) + 1, 'x').c_str(), large);
         std::fclose(large);
         homes.Give(path);
       },
       "", " is not read: it holds more than 1 MiB"},
      // A FIFO of the user's: root's process neither blocks on it nor takes it for a file.
      {"a FIFO",
       [&](const std::string& path) {
         mkfifo(path.c_str(), 0600);
         homes.Give(path);
       },
       "", " is not read: it is not a regular file"},
      // A link to a FIFO of root's whose writer never comes.
      {"a link to a FIFO in a root-only folder",
       [&](const std::string& path) {
         mkfifo((fifo_folder + "/f").c_str(), 0600);
         (void)!symlink((fifo_folder + "/f").c_str(), path.c_str());
         homes.Give(path);
       },
       "", " is not read: it is a symbolic link"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(ExitWithFaults(&held, c.plant, c.expected, c.unread), ::testing::ExitedWithCode(0),
                "")
        << c.what;
    unlink((homes.dir.Child("users") + "/.Xauthority").c_str());
    unlink((fifo_folder + "/f").c_str());
  }
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// How long a child that reads the time zone may take: generous for a loaded machine, where the
// fault (an open of a FIFO without a writer) waits for ever.
constexpr unsigned kTimeZoneSeconds = 60;

// A process started as root with `env` (plus root's own HOME), and then, in its current folder
// `folder`, what `later` makes: after the decision, it reads the time zone as the C library does
// for every time it formats. Exits 0 when that came back within kTimeZoneSeconds.
[[noreturn]] void ReadTimeZoneAfterTaking(std::optional<HomesOfRootAndUser>* homes,
                                          const std::vector<std::string>& env,
                                          const std::string& folder,
                                          const std::function<void()>& later) {
  clearenv();
  setenv("HOME", (*homes)->dir.Child("roots").c_str(), 1);
  for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
  if (chdir(folder.c_str()) != 0) std::exit(2);
  TakeRootsOwnSettings();
  later();
  // The fault blocks for ever: SIGALRM ends the process, and the test fails.
  alarm(kTimeZoneSeconds);
  tzset();
  const time_t now = time(nullptr);
  struct tm parts;
  localtime_r(&now, &parts);
  alarm(0);
  homes->reset();
  std::exit(0);
}

// Whatever the time zone variables name, root's own process neither opens nor blocks on it: a FIFO
// of the user's named by TZ, by TZDIR and a zone name, by a TZ relative to the zone folder or to
// the current folder (the user's), or by a name missing in a sticky folder when the process
// starts, which the user makes once it runs.
TEST(TakeRootsOwnSettings, ReadsNoTimeZoneTheEnvironmentNames) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::optional<HomesOfRootAndUser> held(std::in_place);
  const HomesOfRootAndUser& homes = *held;
  if (!homes.skip.empty()) GTEST_SKIP() << homes.skip;
  const std::string users = homes.dir.Child("users");
  const std::string sticky = homes.dir.Child("sticky");
  ASSERT_EQ(0, mkdir(sticky.c_str(), 0700));
  ASSERT_EQ(0, chmod(sticky.c_str(), 01777));
  const auto fifo_of_users = [&homes](const std::string& path) {
    ASSERT_EQ(0, mkfifo(path.c_str(), 0600)) << path;
    homes.Give(path);
  };
  fifo_of_users(users + "/zone");
  ASSERT_EQ(0, mkdir((users + "/zones").c_str(), 0700));
  homes.Give(users + "/zones");
  fifo_of_users(users + "/zones/Zone");
  const std::function<void()> nothing = [] {};
  const struct {
    const char* what;
    std::vector<std::string> env;
    std::string folder;
    std::function<void()> later;
  } cases[] = {
      {"TZ naming the user's FIFO", {"TZ=" + users + "/zone"}, "/", nothing},
      {"TZDIR naming the user's folder", {"TZDIR=" + users + "/zones", "TZ=Zone"}, "/", nothing},
      {"TZ relative to the zone folder",
       {"TZ=:../../../../../../../.." + users + "/zone"},
       "/",
       nothing},
      {"TZ relative to the user's folder", {"TZ=./zone", "TZDIR=."}, users, nothing},
      {"TZ naming a name missing in a sticky folder, made later",
       {"TZ=" + sticky + "/later"},
       "/",
       [&] { fifo_of_users(sticky + "/later"); }},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(ReadTimeZoneAfterTaking(&held, c.env, c.folder, c.later),
                ::testing::ExitedWithCode(0), "")
        << c.what;
    unlink((sticky + "/later").c_str());
  }
}

}  // namespace
}  // namespace platform
