#include "platform/fsutil/roots_settings.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    if (geteuid() != 0) {
      skip = "needs root to give a home to another user";
    } else if (!nobody) {
      skip = "no user nobody";
    } else if (!OnlyRootCanChange(dir.path())) {
      skip = WhoCanChange(dir.path()).Describe();
    } else {
      mkdir(dir.Child("roots").c_str(), 0700);
      mkdir(dir.Child("users").c_str(), 0700);
      if (chown(dir.Child("users").c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
        skip = "the user's home cannot be given";
    }
  }

  ov_testing::TempDir dir;
  std::string skip;
};

// Root runs with a user's home folders when any one of them is the user's: HOME, an XDG folder
// set beside a HOME of root's, or the runtime folder.
TEST(WhoElseCanChangeSettingsFolders, NamesTheFirstSettingsFolderAnotherUserCanChange) {
  HomesOfRootAndUser homes;
  if (!homes.skip.empty()) GTEST_SKIP() << homes.skip;
  const std::string roots = homes.dir.Child("roots");
  const std::string users = homes.dir.Child("users");
  const struct {
    const char* what;
    SettingsEnvironment env;
    std::string place;  // empty: root's alone
  } cases[] = {
      {"root's own home", {roots, "", "", "", "", ""}, ""},
      {"root's home with its own folders named",
       {roots, roots + "/c", roots + "/d", "", "", ""},
       ""},
      {"the user's home", {users, "", "", "", "", ""}, users},
      {"the user's folders named beside root's home",
       {roots, users + "/.config", "", "", "", ""},
       users},
      {"the user's cache", {roots, "", "", "", users + "/.cache", ""}, users},
      {"the user's runtime folder", {roots, "", "", "", "", users}, users},
      // Relative values name no folder.
      {"a relative home", {"home", "", "", "", "", ""}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.place, WhoElseCanChangeSettingsFolders(c.env).place) << c.what;
  }
}

// The chooser's environment: the process's as it is with root's own home; with a user's, root's
// home and none of the user's folders or session.
TEST(EnvironmentWithRootsOwnSettings, PutsRootsHomeInPlaceOfAUsersFolders) {
  HomesOfRootAndUser homes;
  if (!homes.skip.empty()) GTEST_SKIP() << homes.skip;
  const std::string roots = homes.dir.Child("roots");
  const std::string users = homes.dir.Child("users");
  const std::optional<common::UserEntry> root = common::LookUpUserEntry(0);
  ASSERT_TRUE(root.has_value());
  const auto environment = [](const std::vector<std::string>& entries) {
    std::vector<const char*> env;
    for (const std::string& entry : entries) env.push_back(entry.c_str());
    env.push_back(nullptr);
    return env;
  };
  const std::vector<std::string> own = {"PATH=/bin", "HOME=" + roots, "XDG_RUNTIME_DIR=" + roots,
                                        "DISPLAY=:5"};
  EXPECT_EQ(own, EnvironmentWithRootsOwnSettings(environment(own).data()));

  const std::vector<std::string> users_env = {
      "PATH=/bin",
      "HOME=" + users,
      "XDG_CONFIG_HOME=" + users + "/.config",
      "XDG_CACHE_HOME=" + users + "/.cache",
      "XDG_DATA_HOME=" + users + "/.local/share",
      "XDG_STATE_HOME=" + users + "/.local/state",
      "XDG_RUNTIME_DIR=" + users,
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + users + "/bus",
      "DISPLAY=:5",
      "HOMELY=kept",
  };
  std::vector<std::string> got = EnvironmentWithRootsOwnSettings(environment(users_env).data());
  std::sort(got.begin(), got.end());
  std::vector<std::string> expected = {"PATH=/bin", "DISPLAY=:5", "HOMELY=kept",
                                       "XAUTHORITY=" + users + "/.Xauthority",
                                       "HOME=" + root->home};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, got);
  // An X authority file named already is kept as it is.
  const std::vector<std::string> named = {"HOME=" + users, "XAUTHORITY=/run/x/auth"};
  got = EnvironmentWithRootsOwnSettings(environment(named).data());
  std::sort(got.begin(), got.end());
  EXPECT_EQ((std::vector<std::string>{"HOME=" + root->home, "XAUTHORITY=/run/x/auth"}), got);
}

}  // namespace
}  // namespace platform
