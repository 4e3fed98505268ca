#pragma once

// Whose settings a process running as root reads and writes through the home folders its
// environment names. Root may run with a user's HOME (sudo -E, a sudo rule that keeps HOME, a
// shell that kept it): a library or a program that then loads the settings there (fonts, themes,
// caches) reads with root's rights whatever that user put there, and writes its caches where that
// user leads it.

#include <string>
#include <vector>

#include "platform/fsutil/path_control.h"

namespace platform {

// The environment variables that name the folders of a user's own settings, data and caches.
struct SettingsEnvironment {
  std::string home;             // HOME
  std::string xdg_config_home;  // the XDG_* folders: relative or empty ones are not used
  std::string xdg_data_home;
  std::string xdg_state_home;
  std::string xdg_cache_home;
  std::string xdg_runtime_dir;

  // Read from `env` ("NAME=value" entries, as `environ`).
  static SettingsEnvironment From(const char* const* env);
};

// For a process running as root: the first of the settings folders `env` names (HOME, then the
// configuration, data, state and cache folders, each $XDG_..._HOME, else the one below HOME, and
// XDG_RUNTIME_DIR when set) that another user can change, by WhoElseCanChangeFolder (the rule
// root's data folder is chosen by); root-only when none is. Root-only for any other user: the
// folders are then the process's own. Without `env`, the process's own environment.
PathControl WhoElseCanChangeSettingsFolders(const SettingsEnvironment& env);
PathControl WhoElseCanChangeSettingsFolders();

// The environment `env` ("NAME=value" entries) for a program root starts to show a window of its
// own (the folder chooser): as it is while WhoElseCanChangeSettingsFolders judges the settings
// folders `env` names root-only;
// otherwise HOME becomes root's own home from the user database, and the XDG folders above and
// the session bus address (the user's session) are dropped, so the program reads and writes
// root's settings alone. Without XAUTHORITY, the X authority file of the old HOME is named, the
// one the process itself reached the display with.
std::vector<std::string> EnvironmentWithRootsOwnSettings(const char* const* env);

}  // namespace platform
