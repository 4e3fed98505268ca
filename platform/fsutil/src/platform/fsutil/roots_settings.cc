/*
 * Decides whether root may keep the settings folders its environment names, and builds the
 * environment to use either way. The variables are read into a SettingsEnvironment, turned into
 * absolute folders and judged one by one by WhoElseCanChangeFolder, the first bad verdict ending
 * the search. A root-only verdict copies the environment unchanged; any other drops the variables
 * tied to the user and puts root's own HOME in.
 */
#include "platform/fsutil/roots_settings.h"

#include <unistd.h>

#include <cstring>
#include <optional>

#include "common/user_entry.h"
#include "platform/fsutil/root_only_folder.h"

namespace platform {
namespace {

// The value `name` has in `env` ("NAME=value" entries); empty when unset.
std::string EnvValue(const char* const* env, const char* name) {
  const size_t length = std::strlen(name);
  for (const char* const* entry = env; entry && *entry; ++entry) {
    // Comparing the prefix alone would let "HOMEPAGE=x" answer for "HOME"; the '=' right after the
    // name rules that out. The first matching entry wins.
    if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
      return *entry + length + 1;
  }
  return "";
}

// An absolute folder's path; empty for a relative or empty one.
std::string Absolute(const std::string& path) {
  return !path.empty() && path[0] == '/' ? path : "";
}

// $XDG_..._HOME when absolute, else the folder below the home.
std::string XdgFolder(const std::string& value, const std::string& home, const char* below) {
  // A relative value counts as unset: "conf" with home "/root" and below ".config" gives
  // "/root/.config". Without a home either, the result is empty and the caller skips it.
  if (!Absolute(value).empty()) return value;
  return home.empty() ? "" : home + "/" + below;
}

// The variables that name a user's settings folders or session, dropped for root's own.
constexpr const char* kUsersSettingsVariables[] = {
    "XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_STATE_HOME",
    "XDG_CACHE_HOME",  "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
};

// Whether the entry "NAME=value" sets `name`.
bool Sets(const char* entry, const char* name) {
  const size_t length = std::strlen(name);
  return std::strncmp(entry, name, length) == 0 && entry[length] == '=';
}

}  // namespace

SettingsEnvironment SettingsEnvironment::From(const char* const* env) {
  SettingsEnvironment settings;
  settings.home = EnvValue(env, "HOME");
  settings.xdg_config_home = EnvValue(env, "XDG_CONFIG_HOME");
  settings.xdg_data_home = EnvValue(env, "XDG_DATA_HOME");
  settings.xdg_state_home = EnvValue(env, "XDG_STATE_HOME");
  settings.xdg_cache_home = EnvValue(env, "XDG_CACHE_HOME");
  settings.xdg_runtime_dir = EnvValue(env, "XDG_RUNTIME_DIR");
  return settings;
}

PathControl WhoElseCanChangeSettingsFolders(const SettingsEnvironment& env) {
  // A process without root's rights gets a root-only verdict unjudged, so its environment is later
  // copied as it stands.
  if (geteuid() != 0) return PathControl{};
  // A relative HOME leads wherever the current folder is: no one's settings are found there.
  const std::string home = Absolute(env.home);
  const std::string folders[] = {
      home,
      XdgFolder(env.xdg_config_home, home, ".config"),
      XdgFolder(env.xdg_data_home, home, ".local/share"),
      XdgFolder(env.xdg_state_home, home, ".local/state"),
      XdgFolder(env.xdg_cache_home, home, ".cache"),
      Absolute(env.xdg_runtime_dir),
  };
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    PathControl control = WhoElseCanChangeFolder(folder);
    if (!control.root_only()) return control;
  }
  return PathControl{};
}

PathControl WhoElseCanChangeSettingsFolders() {
  return WhoElseCanChangeSettingsFolders(SettingsEnvironment::From(environ));
}

std::vector<std::string> EnvironmentWithRootsOwnSettings(const char* const* env) {
  std::vector<std::string> result;
  const SettingsEnvironment settings = SettingsEnvironment::From(env);
  if (WhoElseCanChangeSettingsFolders(settings).root_only()) {
    for (const char* const* entry = env; entry && *entry; ++entry) result.emplace_back(*entry);
    return result;
  }
  bool has_xauthority = false;
  for (const char* const* entry = env; entry && *entry; ++entry) {
    // HOME is left out here and appended once at the end, because a lookup that takes the first
    // match would still find the old one.
    if (Sets(*entry, "HOME")) continue;
    bool dropped = false;
    for (const char* name : kUsersSettingsVariables) dropped = dropped || Sets(*entry, name);
    if (dropped) continue;
    has_xauthority = has_xauthority || Sets(*entry, "XAUTHORITY");
    result.emplace_back(*entry);
  }
  // X clients look for .Xauthority under HOME by default, so changing HOME would lose the
  // display's cookie file; the old location is named outright unless the environment already sets
  // XAUTHORITY.
  if (!has_xauthority && !Absolute(settings.home).empty())
    result.push_back("XAUTHORITY=" + settings.home + "/.Xauthority");
  const std::optional<common::UserEntry> root = common::LookUpUserEntry(0);
  // With no entry for uid 0, or one with an empty home, HOME becomes "/" so that it is still
  // absolute.
  result.push_back("HOME=" + (root && !root->home.empty() ? root->home : std::string("/")));
  return result;
}

}  // namespace platform
