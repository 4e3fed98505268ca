#include "platform/known_folders/known_folders.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <sstream>
#include <vector>

#include "common/user_entry.h"
#include "common/utf.h"
#include "platform/fsutil/regular_file.h"
#include "platform/processes/display_owner.h"
#include "platform/processes/processes.h"
#include "platform/processes/roots_settings.h"

namespace platform {
namespace {

constexpr size_t kMaxUserDirsBytes = 64 * 1024;

// The places the installer works in, and its own variables, come from the environment it was
// started with, whatever settings root's own process took since: a value root's allowed
// environment leaves out (a relative or empty path) is seen and refused, never taken as unset.
std::string GetEnv(const char* name) { return StartedEnvironmentValue(name); }

std::optional<uid_t> ParseUid(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  unsigned long value = std::stoul(text);
  if (value >= static_cast<unsigned long>(static_cast<uid_t>(-1))) return std::nullopt;
  return static_cast<uid_t>(value);
}

std::optional<DesktopUser> LookUpUser(uid_t uid) {
  const std::optional<common::UserEntry> entry = common::LookUpUserEntry(uid);
  if (!entry) return std::nullopt;
  return DesktopUser{entry->uid, entry->gid, entry->name, entry->home};
}

// A folder a user-dirs.dirs names, and the user whose rights read the file.
struct UserDir {
  std::string path;  // empty when the file names none or cannot be read
  std::optional<uid_t> reader;
};

// What the user-dirs.dirs in `config_home` names as `key`, read with the rights RightsToActAt
// gives for the file (`named_by`: the user it is read for). The file may lie in a folder of a
// user who could lead it anywhere, such as to a file only root may read.
UserDir ReadUserDirWithRights(const std::string& config_home, const std::string& home,
                              const char* key, std::optional<uid_t> named_by) {
  const std::string file = config_home + "/user-dirs.dirs";
  const ActingRights rights = RightsToActAt(file, named_by);
  UserDir dir;
  if (rights.whose == ActingRights::Whose::kUsers) dir.reader = rights.user.uid;
  if (std::optional<std::string> text = ReadFileWithRights(rights, file, kMaxUserDirsBytes)) {
    dir.path = ParseUserDir(*text, key, home);
  }
  return dir;
}

std::string UserDirOrDefault(const std::string& config_home, const std::string& home,
                             const char* key, const char* fallback) {
  if (home.empty()) return "";
  std::string dir = ReadUserDirWithRights(config_home, home, key, std::nullopt).path;
  return dir.empty() ? home + "/" + fallback : dir;
}

// The login uid of our session as the kernel keeps it; none when no login set it.
std::optional<uid_t> LoginUid() {
  std::string text;
  if (!ReadRegularFile("/proc/self/loginuid", 32, &text)) return std::nullopt;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return ParseUid(text);
}

std::string TrimTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// "NAME is "value"" as a message names a variable's value.
std::string Named(const char* name, const std::string& value) {
  return std::string(name) + " is \"" + common::EscapedBytes(value) + "\"";
}

constexpr char kNotUtf8[] =
    ": not UTF-8 text, which the installer keeps its folders as (its lists, links and registry); "
    "name a folder whose name is UTF-8";

// Why the folder variable `name` (set to `value`, which must be absolute) cannot be used; empty
// when it can.
std::string FolderVariableProblem(const char* name, const std::string& value) {
  if (value.empty()) return std::string(name) + " is set but empty: it names no folder";
  if (!IsAbsolute(value)) return Named(name, value) + ": not an absolute path";
  if (!common::IsWellFormedUtf8(value)) return Named(name, value) + kNotUtf8;
  return "";
}

}  // namespace

FolderEnvironment FolderEnvironment::FromProcess() {
  FolderEnvironment env;
  env.euid = geteuid();
  env.scope = StartedEnvironmentVariable("VOKINST_SCOPE");
  env.system_prefix = StartedEnvironmentVariable("VOKINST_SYSTEM_PREFIX");
  env.home = StartedEnvironmentVariable("HOME");
  env.xdg_data_home = GetEnv("XDG_DATA_HOME");
  env.xdg_config_home = GetEnv("XDG_CONFIG_HOME");
  env.pkexec_uid = GetEnv("PKEXEC_UID");
  env.sudo_uid = GetEnv("SUDO_UID");
  // What the invoking user of a root install is checked against.
  if (env.euid == 0) {
    env.login_uid = LoginUid();
    env.display_owner = FindDisplayOwner(GetEnv("DISPLAY")).uid;
  }
  return env;
}

KnownFolders::KnownFolders(FolderEnvironment env) : env_(std::move(env)) {
  // Only a usable prefix is ever put before a folder: one Problem refuses puts none there.
  if (env_.system_prefix && IsAbsolute(*env_.system_prefix)) {
    system_prefix_ = TrimTrailingSlashes(*env_.system_prefix);
    if (system_prefix_ == "/") system_prefix_.clear();
  }
  if (env_.scope == "system") {
    scope_ = InstallScope::kSystem;
  } else if (env_.scope == "user") {
    scope_ = InstallScope::kUser;
  } else {
    scope_ = env_.euid == 0 ? InstallScope::kSystem : InstallScope::kUser;
  }
}

std::string KnownFolders::Problem() const {
  if (env_.scope && *env_.scope != "user" && *env_.scope != "system") {
    return (env_.scope->empty() ? std::string("VOKINST_SCOPE is set but empty")
                                : Named("VOKINST_SCOPE", *env_.scope)) +
           ": it takes user (this user's own folders) or system (the whole machine's, as root), "
           "or is left unset";
  }
  if (scope_ == InstallScope::kSystem && env_.system_prefix) {
    const std::string problem = FolderVariableProblem("VOKINST_SYSTEM_PREFIX", *env_.system_prefix);
    if (!problem.empty()) {
      return problem +
             " (it takes an absolute folder every system folder is put below, or is left unset)";
    }
  }
  if (env_.home) {
    const std::string problem = FolderVariableProblem("HOME", *env_.home);
    if (!problem.empty()) return problem;
  } else if (!IsAbsolute(Home())) {
    return "HOME is unset and the user database names no home for user " +
           std::to_string(env_.euid);
  }
  for (const auto& [name, value] :
       {std::pair<const char*, const std::string&>{"XDG_DATA_HOME", env_.xdg_data_home},
        {"XDG_CONFIG_HOME", env_.xdg_config_home}}) {
    // Empty is unset, as the XDG Base Directory rules have it.
    if (value.empty()) continue;
    const std::string problem = FolderVariableProblem(name, value);
    if (!problem.empty()) return problem;
  }
  // The desktop a user's settings name is read from their file: a name there is carried as well.
  const NamedFolder desktop = Desktop();
  if (!common::IsWellFormedUtf8(desktop.path)) {
    return "the desktop folder \"" + common::EscapedBytes(desktop.path) +
           "\" (XDG_DESKTOP_DIR of user-dirs.dirs)" + kNotUtf8;
  }
  return "";
}

std::string KnownFolders::Home() const {
  // A relative or empty HOME names no place (Problem refuses it): no folder lies below it.
  if (env_.home) return IsAbsolute(*env_.home) ? TrimTrailingSlashes(*env_.home) : "";
  auto user = LookUpUser(env_.euid);
  return user && IsAbsolute(user->home) ? TrimTrailingSlashes(user->home) : "";
}

std::string KnownFolders::DataHome() const {
  // A relative value names no place (Problem refuses it): no folder lies below it.
  if (!env_.xdg_data_home.empty()) {
    return IsAbsolute(env_.xdg_data_home) ? TrimTrailingSlashes(env_.xdg_data_home) : "";
  }
  std::string home = Home();
  return home.empty() ? "" : home + "/.local/share";
}

std::string KnownFolders::ConfigHome() const {
  if (!env_.xdg_config_home.empty()) {
    return IsAbsolute(env_.xdg_config_home) ? TrimTrailingSlashes(env_.xdg_config_home) : "";
  }
  std::string home = Home();
  return home.empty() ? "" : home + "/.config";
}

std::optional<DesktopUser> KnownFolders::InvokingUser() const {
  if (scope_ != InstallScope::kSystem) return std::nullopt;
  std::optional<uid_t> uid = ParseUid(env_.pkexec_uid);
  if (!uid) uid = ParseUid(env_.sudo_uid);
  if (!uid || *uid == 0 || (uid != env_.login_uid && uid != env_.display_owner))
    return std::nullopt;
  return LookUpUser(*uid);
}

std::string KnownFolders::Get(KnownFolder folder) const {
  const bool system = scope_ == InstallScope::kSystem;
  const std::string& prefix = system_prefix_;
  switch (folder) {
    case KnownFolder::kSystem:
      return prefix + "/usr/lib";
    case KnownFolder::kProgramFiles:
      return system ? prefix + "/opt" : DataHome();
    case KnownFolder::kCommonPrograms: {
      if (system) return prefix + "/usr/local/share/applications";
      std::string data = DataHome();
      return data.empty() ? "" : data + "/applications";
    }
    case KnownFolder::kCommonDesktop:
      return Desktop().path;
    case KnownFolder::kPersonal:
      return UserDirOrDefault(ConfigHome(), Home(), "XDG_DOCUMENTS_DIR", "Documents");
    case KnownFolder::kLocalAppData:
      return DataHome();
  }
  return "";
}

NamedFolder KnownFolders::Desktop() const {
  std::lock_guard<std::mutex> lock(desktop_mutex_);
  if (!desktop_) desktop_ = FindDesktop();
  return *desktop_;
}

NamedFolder KnownFolders::FindDesktop() const {
  constexpr char kKey[] = "XDG_DESKTOP_DIR";
  // The desktop of a root install is the invoking user's, named by that user's own settings.
  if (std::optional<DesktopUser> user = InvokingUser()) {
    const std::string home = TrimTrailingSlashes(user->home);
    if (home.empty()) return {"", user->uid};
    const std::string named = ReadUserDirWithRights(home + "/.config", home, kKey, user->uid).path;
    return {named.empty() ? home + "/Desktop" : named, user->uid};
  }
  const std::string home = Home();
  if (home.empty()) return {};
  const UserDir named = ReadUserDirWithRights(ConfigHome(), home, kKey, std::nullopt);
  if (named.path.empty()) return {home + "/Desktop", std::nullopt};
  return {named.path, named.reader};
}

std::string ReadUserDir(const std::string& user_dirs_file, const std::string& key,
                        const std::string& home) {
  std::string text;
  // A few hundred bytes when written by xdg-user-dirs-update; a link, FIFO or huge file is not it.
  if (!ReadRegularFile(user_dirs_file, kMaxUserDirsBytes, &text)) return "";
  return ParseUserDir(text, key, home);
}

std::string ParseUserDir(const std::string& text, const std::string& key, const std::string& home) {
  std::istringstream lines(text);
  std::string line;
  std::string found;
  while (std::getline(lines, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    if (line.compare(start, key.size(), key) != 0) continue;
    size_t eq = start + key.size();
    if (eq >= line.size() || line[eq] != '=') continue;
    std::string value = line.substr(eq + 1);
    while (!value.empty() &&
           (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
      value.pop_back();
    }
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value == "$HOME") {
      found = home;
    } else if (value.compare(0, 6, "$HOME/") == 0) {
      found = home + value.substr(5);
    } else if (!value.empty() && value[0] == '/') {
      found = value;
    }
  }
  return TrimTrailingSlashes(found);
}

namespace {

std::mutex& FoldersMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const KnownFolders>& FoldersSlot() {
  static auto* const slot = new std::shared_ptr<const KnownFolders>;  // never freed
  return *slot;
}

}  // namespace

std::shared_ptr<const KnownFolders> CurrentKnownFolders() {
  std::lock_guard<std::mutex> lock(FoldersMutex());
  auto& slot = FoldersSlot();
  if (!slot) slot = std::make_shared<const KnownFolders>(FolderEnvironment::FromProcess());
  return slot;
}

void SetKnownFoldersForTesting(std::optional<FolderEnvironment> env) {
  std::lock_guard<std::mutex> lock(FoldersMutex());
  FoldersSlot() = env ? std::make_shared<const KnownFolders>(std::move(*env)) : nullptr;
}

}  // namespace platform
