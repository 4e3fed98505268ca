#include "platform/processes/roots_settings.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

#include "common/user_entry.h"
#include "platform/processes/display_name.h"

extern char** environ;

namespace platform {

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

// The places `env` names as a user's own: the home, the XDG folders and the runtime folder.
std::vector<std::string> HomePlaces(const char* const* env) {
  const std::string home = Absolute(EnvValue(env, "HOME"));
  return {
      home,
      XdgFolder(EnvValue(env, "XDG_CONFIG_HOME"), home, ".config"),
      XdgFolder(EnvValue(env, "XDG_DATA_HOME"), home, ".local/share"),
      XdgFolder(EnvValue(env, "XDG_STATE_HOME"), home, ".local/state"),
      XdgFolder(EnvValue(env, "XDG_CACHE_HOME"), home, ".cache"),
      Absolute(EnvValue(env, "XDG_RUNTIME_DIR")),
  };
}

// Whether every character of `text` is a letter, a digit or one of `others`.
bool MadeOf(const std::string& text, const char* others) {
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain && !std::strchr(others, c)) return false;
  }
  return true;
}

// The longest value taken as a name (a locale, a display, a terminal type, a word).
constexpr size_t kMaxNameLength = 255;

// "zh_CN.UTF-8", "C", "en_US.UTF-8@euro": never a path, which the C library would open.
bool IsLocaleName(const std::string& value) {
  return !value.empty() && value.size() <= kMaxNameLength && value[0] != '.' &&
         MadeOf(value, "_.-@+=,");
}

// LANGUAGE: locale names separated by ':'.
bool IsLocaleList(const std::string& value) {
  if (value.empty() || value.size() > kMaxNameLength) return false;
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(':', start);
    if (end == std::string::npos) end = value.size();
    if (!IsLocaleName(value.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

// A name Xlib reads as it stands (ParseDisplayName), never a path to a socket.
bool IsDisplayName(const std::string& value) { return ParseDisplayName(value).has_value(); }

// A word: no path, no list.
bool IsWord(const std::string& value) {
  return !value.empty() && value.size() <= kMaxNameLength && value[0] != '.' &&
         MadeOf(value, "_.-+");
}

bool IsAbsolutePath(const std::string& value) { return !value.empty() && value[0] == '/'; }

// A program: an absolute path, or a name found in kRootsPath.
bool IsProgram(const std::string& value) { return IsAbsolutePath(value) || IsWord(value); }

// The installer's own variables and the kind of value each takes.
const struct {
  const char* name;
  bool (*valid)(const std::string& value);
} kInstallersVariables[] = {
    {"VOKINST_SCOPE", IsWord},
    {"VOKINST_SYSTEM_PREFIX", IsAbsolutePath},
    {"VOKINST_LOCK_DIR", IsAbsolutePath},
    {"VOKINST_CHOOSER", IsProgram},
    {"VOKINST_HOLD_FINISHED", IsWord},
    {"WINSHIM_BACKEND", IsWord},
};

// Whether root's own process keeps `value` of the variable `name`.
bool Allowed(const std::string& name, const std::string& value) {
  if (name == "LANGUAGE") return IsLocaleList(value);
  if (IsLocaleVariable(name)) return IsLocaleName(value);
  if (name == "DISPLAY") return IsDisplayName(value);
  if (name == "TERM") return IsWord(value);
  for (const auto& own : kInstallersVariables) {
    if (name == own.name) return own.valid(value);
  }
  return false;
}

// What a look at the X authority file `path` with `rights` finds that kept it from being read, in
// words.
std::string WhyFileNotRead(const ActingRights& rights, const std::string& path) {
  enum Found { kReadable, kMissing, kLink, kNotRegular, kTooLarge, kNotReadable };
  const char* const name = path.c_str();
  // In a child with a user's rights: plain file calls only.
  const int found = RunWithRightsForStatus(rights, [name] {
    struct stat info;
    if (lstat(name, &info) != 0) return errno == ENOENT ? kMissing : kNotReadable;
    if (S_ISLNK(info.st_mode)) return kLink;
    if (!S_ISREG(info.st_mode)) return kNotRegular;
    if (static_cast<size_t>(info.st_size) > kMaxAuthorityBytes) return kTooLarge;
    const int fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return kNotReadable;
    close(fd);
    return kReadable;
  });
  switch (found) {
    case kMissing:
      return "it does not exist";
    case kLink:
      return "it is a symbolic link";
    case kNotRegular:
      return "it is not a regular file";
    case kTooLarge:
      return "it holds more than 1 MiB";
    case kNotReadable:
      return "it cannot be read with the rights of " +
             DescribeOwner(rights.whose == ActingRights::Whose::kUsers ? rights.user.uid
                                                                       : geteuid());
    default:
      return "it could not be read whole";
  }
}

// Why the X authority file of `env`, judged as `judged`, was not read; empty where none is named.
std::string WhyAuthorityNotRead(const char* const* env, const RootsSettingsJudgement& judged) {
  const std::string named = EnvValue(env, "XAUTHORITY");
  if (!named.empty() && Absolute(named).empty())
    return "XAUTHORITY " + named + " is not an absolute path";
  if (judged.authority.empty()) return "";
  const std::string file = "the X authority file " + judged.authority + " is not read: ";
  if (judged.display.whose == ActingRights::Whose::kNobodys) return file + judged.display.why;
  return file + WhyFileNotRead(judged.display, judged.authority);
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

// Replaces the process's environment by `entries` ("NAME=value").
void ReplaceEnvironment(const std::vector<std::string>& entries) {
  clearenv();
  for (const std::string& entry : entries) {
    const size_t equals = entry.find('=');
    setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
}

RootsSettings Take() {
  RootsSettings settings = Judged();
  if (settings.state == RootsSettings::State::kNotRoot || !OnlyThreadOfProcess()) return settings;
  settings.state = RootsSettings::State::kTaken;
  const RootsSettingsJudgement& judged = settings.judgement;
  const std::optional<std::string> bytes =
      judged.authority.empty()
          ? std::nullopt
          : ReadFileWithRights(judged.display, judged.authority, kMaxAuthorityBytes);
  const std::string authority = bytes ? CopyInMemory(*bytes) : "/dev/null";
  if (!bytes) settings.authority_not_read = WhyAuthorityNotRead(environ, judged);
  ReplaceEnvironment(AllowedEnvironment(environ));
  setenv("HOME", RootsHome().c_str(), 1);
  setenv("XAUTHORITY", authority.c_str(), 1);
  PinCursorTheme();
  return settings;
}

std::atomic<const RootsSettings*> g_taken{nullptr};

}  // namespace

bool IsLocaleVariable(const std::string& name) {
  static const char* const kLocaleVariables[] = {
      "LANG",    "LANGUAGE",   "LC_ALL",       "LC_CTYPE",       "LC_NUMERIC",
      "LC_TIME", "LC_COLLATE", "LC_MONETARY",  "LC_MESSAGES",    "LC_PAPER",
      "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};
  for (const char* variable : kLocaleVariables) {
    if (name == variable) return true;
  }
  return false;
}

std::vector<std::string> AllowedEnvironment(const char* const* env) {
  std::vector<std::string> allowed = {std::string("PATH=") + kRootsPath};
  std::set<std::string> seen;
  for (const char* const* entry = env; entry && *entry; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = text.substr(0, equals);
    // Only the first of a name set twice is the one getenv takes.
    if (seen.insert(name).second && Allowed(name, text.substr(equals + 1))) allowed.push_back(text);
  }
  return allowed;
}

RootsSettingsJudgement JudgeRootsSettings(const char* const* env) {
  RootsSettingsJudgement judgement;
  if (geteuid() != 0) return judgement;
  judgement.authority = AuthorityFile(env);
  std::vector<std::string> places = HomePlaces(env);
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
  return StartedEnvironmentVariable(name).value_or("");
}

std::optional<std::string> StartedEnvironmentVariable(const char* name) {
  const RootsSettings* settings = g_taken.load();
  if (!settings) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  }
  for (const std::string& entry : settings->started_environment) {
    if (Sets(entry, name)) return entry.substr(std::strlen(name) + 1);
  }
  return std::nullopt;
}

RootsSettings CurrentRootsSettings() {
  const RootsSettings* settings = g_taken.load();
  return settings ? *settings : Judged();
}

}  // namespace platform
