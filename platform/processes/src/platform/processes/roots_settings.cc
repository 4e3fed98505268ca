#include "platform/processes/roots_settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/user_entry.h"

extern char** environ;

namespace platform {

const char* const kUsersSettingsVariables[] = {
    // The user's own folders and session.
    "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
    "XDG_RUNTIME_DIR", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS", "DBUS_SESSION_BUS_ADDRESS",
    "AT_SPI_BUS_ADDRESS",
    // Xlib and its helpers: authority, resources, compose files, locale data, cursors.
    "XAUTHORITY", "ICEAUTHORITY", "XENVIRONMENT", "XUSERFILESEARCHPATH", "XFILESEARCHPATH",
    "XAPPLRESDIR", "XCOMPOSEFILE", "XCOMPOSECACHE", "XLOCALEDIR", "XCURSOR_PATH", "XCURSOR_THEME",
    "XKB_CONFIG_ROOT",
    // Fonts.
    "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "PANGO_RC_FILE",
    // GTK, GDK, GIO and GSettings: modules, themes, settings.
    "GTK_PATH", "GTK_MODULES", "GTK3_MODULES", "GTK_EXE_PREFIX", "GTK_DATA_PREFIX", "GTK_THEME",
    "GTK_RC_FILES", "GTK2_RC_FILES", "GTK_IM_MODULE_FILE", "GDK_PIXBUF_MODULE_FILE",
    "GDK_PIXBUF_MODULEDIR", "GIO_MODULE_DIR", "GIO_EXTRA_MODULES", "GSETTINGS_SCHEMA_DIR",
    "GSETTINGS_BACKEND",
    // The C library's character set converters, locales and message catalogues.
    "GCONV_PATH", "LOCPATH", "NLSPATH"};
const size_t kUsersSettingsVariableCount =
    sizeof(kUsersSettingsVariables) / sizeof(kUsersSettingsVariables[0]);

namespace {

// The most an X authority file of one user's holds: a few entries of a few dozen bytes.
constexpr size_t kMaxAuthorityBytes = size_t{1} << 20;

// The value `name` has in `env` ("NAME=value" entries); empty when unset.
std::string EnvValue(const char* const* env, const char* name) {
  const size_t length = std::strlen(name);
  for (const char* const* entry = env; entry && *entry; ++entry) {
    if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
      return *entry + length + 1;
  }
  return "";
}

// Whether the entry "NAME=value" sets `name`.
bool Sets(const std::string& entry, const char* name) {
  const size_t length = std::strlen(name);
  return entry.compare(0, length, name) == 0 && entry.size() > length && entry[length] == '=';
}

// An absolute path; empty for a relative or empty one, which names no place of anyone's.
std::string Absolute(const std::string& path) {
  return !path.empty() && path[0] == '/' ? path : "";
}

// $XDG_..._HOME when absolute, else the folder below the home.
std::string XdgFolder(const std::string& value, const std::string& home, const char* below) {
  if (!Absolute(value).empty()) return value;
  return home.empty() ? "" : home + "/" + below;
}

// The places `env` names that root's libraries would read settings from.
std::vector<std::string> SettingsPlaces(const char* const* env) {
  const std::string home = Absolute(EnvValue(env, "HOME"));
  std::vector<std::string> places = {
      home,
      XdgFolder(EnvValue(env, "XDG_CONFIG_HOME"), home, ".config"),
      XdgFolder(EnvValue(env, "XDG_DATA_HOME"), home, ".local/share"),
      XdgFolder(EnvValue(env, "XDG_STATE_HOME"), home, ".local/state"),
      XdgFolder(EnvValue(env, "XDG_CACHE_HOME"), home, ".cache"),
  };
  // Every absolute path of the variables, lists split at ':'.
  for (size_t i = 0; i < kUsersSettingsVariableCount; ++i) {
    const std::string value = EnvValue(env, kUsersSettingsVariables[i]);
    size_t start = 0;
    while (start <= value.size()) {
      size_t end = value.find(':', start);
      if (end == std::string::npos) end = value.size();
      places.push_back(Absolute(value.substr(start, end - start)));
      start = end + 1;
    }
  }
  return places;
}

std::string AuthorityFile(const char* const* env) {
  const std::string named = EnvValue(env, "XAUTHORITY");
  if (!named.empty()) return Absolute(named);
  const std::string home = Absolute(EnvValue(env, "HOME"));
  return home.empty() ? "" : home + "/.Xauthority";
}

// Whether the calling thread is the process's only one: no other can read the environment while
// it changes. Not known without /proc: taken as not.
bool OnlyThreadOfProcess() {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return false;
  int count = 0;
  while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
  closedir(tasks);
  return count == 1;
}

// A name Xlib opens for the bytes of `authority` alone: a copy in memory, held for the process's
// life. "/dev/null" (no authority) when the copy cannot be made.
std::string CopyInMemory(const std::string& authority) {
  const int fd = memfd_create("xauthority", MFD_CLOEXEC);
  if (fd < 0) return "/dev/null";
  size_t written = 0;
  while (written < authority.size()) {
    const ssize_t n = write(fd, authority.data() + written, authority.size() - written);
    if (n <= 0) {
      close(fd);
      return "/dev/null";
    }
    written += static_cast<size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

std::string RootsHome() {
  const std::optional<common::UserEntry> root = common::LookUpUserEntry(0);
  return root && !Absolute(root->home).empty() ? root->home : "/";
}

void PinCursorTheme() {
  setenv("XCURSOR_PATH", kSystemIconFolders, 1);
  setenv("XCURSOR_THEME", kRootsCursorTheme, 1);
}

// The process's settings as they are, judged, nothing changed.
RootsSettings Judged() {
  RootsSettings settings;
  for (char** entry = environ; entry && *entry; ++entry)
    settings.started_environment.emplace_back(*entry);
  if (geteuid() != 0) return settings;
  settings.judgement = JudgeRootsSettings(environ);
  settings.state = settings.judgement.users.root_only() ? RootsSettings::State::kRootsOwn
                                                        : RootsSettings::State::kLeftUsers;
  return settings;
}

RootsSettings Take() {
  RootsSettings settings = Judged();
  if (settings.state == RootsSettings::State::kNotRoot || !OnlyThreadOfProcess()) return settings;
  const bool users = settings.state == RootsSettings::State::kLeftUsers;
  if (users) {
    settings.state = RootsSettings::State::kTaken;
    const RootsSettingsJudgement& judged = settings.judgement;
    // Root's own authority file stays where it is, named even once HOME is root's.
    std::string authority = judged.authority;
    if (judged.display.whose != ActingRights::Whose::kOurs) {
      const std::optional<std::string> bytes =
          ReadFileWithRights(judged.display, judged.authority, kMaxAuthorityBytes);
      authority = bytes ? CopyInMemory(*bytes) : "/dev/null";
    }
    for (size_t i = 0; i < kUsersSettingsVariableCount; ++i) unsetenv(kUsersSettingsVariables[i]);
    setenv("HOME", RootsHome().c_str(), 1);
    if (!authority.empty()) setenv("XAUTHORITY", authority.c_str(), 1);
  }
  PinCursorTheme();
  return settings;
}

std::atomic<const RootsSettings*> g_taken{nullptr};

}  // namespace

RootsSettingsJudgement JudgeRootsSettings(const char* const* env) {
  RootsSettingsJudgement judgement;
  if (geteuid() != 0) return judgement;
  judgement.authority = AuthorityFile(env);
  std::vector<std::string> places = SettingsPlaces(env);
  places.push_back(judgement.authority);
  for (const std::string& place : places) {
    if (place.empty()) continue;
    judgement.users = WhoCanChange(place);
    if (!judgement.users.root_only()) break;
  }
  if (!judgement.authority.empty())
    judgement.display = RightsToActAt(judgement.authority, std::nullopt);
  return judgement;
}

const RootsSettings& TakeRootsOwnSettings() {
  static const RootsSettings* const taken = [] {
    const RootsSettings* settings = new RootsSettings(Take());
    g_taken.store(settings);
    return settings;
  }();
  return *taken;
}

std::string StartedEnvironmentValue(const char* name) {
  const RootsSettings* settings = g_taken.load();
  if (!settings) {
    const char* value = std::getenv(name);
    return value ? value : "";
  }
  for (const std::string& entry : settings->started_environment) {
    if (Sets(entry, name)) return entry.substr(std::strlen(name) + 1);
  }
  return "";
}

RootsSettings CurrentRootsSettings() {
  const RootsSettings* settings = g_taken.load();
  return settings ? *settings : Judged();
}

}  // namespace platform
