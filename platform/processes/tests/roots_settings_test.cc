#include "platform/processes/roots_settings.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// Root runs with another user's settings when any place its environment names for them is the
// user's: HOME, an XDG folder set beside a HOME of root's, the runtime folder, a path a library's
// variable names, or the X authority file.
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
       {"HOME=" + roots, "XDG_CONFIG_HOME=" + roots + "/c", "XDG_DATA_DIRS=/usr/share:" + roots,
        "FONTCONFIG_FILE=" + roots + "/fonts.conf", "XAUTHORITY=" + roots + "/auth"},
       ""},
      {"the user's home", {"HOME=" + users}, users},
      {"the user's folders named beside root's home",
       {"HOME=" + roots, "XDG_CONFIG_HOME=" + users + "/.config"},
       users},
      {"the user's cache", {"HOME=" + roots, "XDG_CACHE_HOME=" + users + "/.cache"}, users},
      {"the user's runtime folder", {"HOME=" + roots, "XDG_RUNTIME_DIR=" + users}, users},
      {"the user's font settings",
       {"HOME=" + roots, "FONTCONFIG_FILE=" + users + "/fonts.conf"},
       users},
      {"the user's folder second in a list",
       {"HOME=" + roots, "XDG_DATA_DIRS=/usr/share:" + users + "/share"},
       users},
      {"the user's compose file", {"HOME=" + roots, "XCOMPOSEFILE=" + users + "/c"}, users},
      {"the user's cursor folders", {"HOME=" + roots, "XCURSOR_PATH=" + users}, users},
      {"the user's converters", {"HOME=" + roots, "GCONV_PATH=" + users}, users},
      {"the user's X authority", {"HOME=" + roots, "XAUTHORITY=" + users + "/auth"}, users},
      // Relative values name no place.
      {"a relative home", {"HOME=home"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.place, JudgeRootsSettings(Environment(c.env).data()).users.place) << c.what;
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

// What the decision leaves in a process started as root with the user's settings: root's HOME,
// none of the user's variables, the cursor theme of the system's folders, and the X authority as
// a copy of the user's regular file, or none where they put a link or a FIFO there. The installer's
// places still see the environment it was started with. `authority` is made by `plant`; returns
// the number of faults, each said on stderr.
int TakeWithUsersSettings(const HomesOfRootAndUser& homes,
                          const std::function<void(const std::string&)>& plant,
                          const std::string& expected_authority) {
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
  const std::string kept_value = "kept";
  setenv("HOME", users.c_str(), 1);
  unsetenv("XAUTHORITY");
  for (size_t i = 0; i < kUsersSettingsVariableCount; ++i) {
    if (std::string(kUsersSettingsVariables[i]) != "HOME" &&
        std::string(kUsersSettingsVariables[i]) != "XAUTHORITY")
      setenv(kUsersSettingsVariables[i], (users + "/x").c_str(), 1);
  }
  setenv("OTHER_SETTING", kept_value.c_str(), 1);
  const RootsSettings& settings = TakeRootsOwnSettings();
  expect(settings.state == RootsSettings::State::kTaken, "the settings were not taken");
  const std::optional<common::UserEntry> root = common::LookUpUserEntry(0);
  expect(root && std::getenv("HOME") && root->home == std::getenv("HOME"), "HOME is not root's");
  for (size_t i = 0; i < kUsersSettingsVariableCount; ++i) {
    const std::string name = kUsersSettingsVariables[i];
    const char* value = std::getenv(name.c_str());
    if (name == "HOME" || name == "XAUTHORITY") continue;
    if (name == "XCURSOR_PATH") {
      expect(value && std::string(value) == kSystemIconFolders, "XCURSOR_PATH");
    } else if (name == "XCURSOR_THEME") {
      expect(value && std::string(value) == kRootsCursorTheme, "XCURSOR_THEME");
    } else {
      expect(value == nullptr, name + " is still set");
    }
  }
  expect(std::getenv("OTHER_SETTING") && kept_value == std::getenv("OTHER_SETTING"),
         "another variable went");
  expect(StartedEnvironmentValue("HOME") == users, "the started HOME is lost");
  const char* xauthority = std::getenv("XAUTHORITY");
  std::string copy;
  // As Xlib opens it ("/dev/null": no authority at all).
  FILE* named = xauthority ? std::fopen(xauthority, "rb") : nullptr;
  expect(named != nullptr,
         std::string("XAUTHORITY cannot be read: ") + (xauthority ? xauthority : "unset"));
  for (int c; named && (c = std::fgetc(named)) != EOF;) copy.push_back(static_cast<char>(c));
  if (named) std::fclose(named);
  expect(copy == expected_authority, "the authority read is \"" + copy + "\"");
  return faults;
}

// TakeWithUsersSettings in a process of its own: its faults are the exit status; the folders that
// process made go before it exits.
[[noreturn]] void ExitWithFaults(std::optional<HomesOfRootAndUser>* homes,
                                 const std::function<void(const std::string&)>& plant,
                                 const std::string& expected_authority) {
  const int faults = TakeWithUsersSettings(**homes, plant, expected_authority);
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
  } cases[] = {
      {"the user's own file",
       [&](const std::string& path) {
         FILE* own = std::fopen(path.c_str(), "w");
         std::fputs("cookie", own);
         std::fclose(own);
         homes.Give(path);
       },
       "cookie"},
      {"a link into a root-only file",
       [&](const std::string& path) {
         (void)!symlink(secret.c_str(), path.c_str());
         homes.Give(path);
       },
       ""},
      // A FIFO of the user's: root's process neither blocks on it nor takes it for a file.
      {"a FIFO",
       [&](const std::string& path) {
         mkfifo(path.c_str(), 0600);
         homes.Give(path);
       },
       ""},
      // A link to a FIFO of root's whose writer never comes.
      {"a link to a FIFO in a root-only folder",
       [&](const std::string& path) {
         mkfifo((fifo_folder + "/f").c_str(), 0600);
         (void)!symlink((fifo_folder + "/f").c_str(), path.c_str());
         homes.Give(path);
       },
       ""},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(ExitWithFaults(&held, c.plant, c.expected), ::testing::ExitedWithCode(0), "")
        << c.what;
    unlink((homes.dir.Child("users") + "/.Xauthority").c_str());
    unlink((fifo_folder + "/f").c_str());
  }
}

}  // namespace
}  // namespace platform
