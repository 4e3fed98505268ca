#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

// Where an install goes: the whole machine (run as root) or the current user's own folders.
enum class InstallScope { kUser, kSystem };

enum class KnownFolder {
  kSystem,          // system libraries
  kProgramFiles,    // where programs are installed
  kCommonPrograms,  // the menu's application entries
  kCommonDesktop,   // the desktop shown to the user who runs the install
  kPersonal,        // the user's documents
  kLocalAppData,    // per-user application data
};

// The user behind a root install (pkexec or sudo), who gets the desktop links and the
// started application.
struct DesktopUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
  std::string home;
};

// A folder and the user whose own settings named it.
struct NamedFolder {
  std::string path;
  // The user whose settings file named the folder, or who the folder is for (the invoking user of
  // a root install); nullopt when our own environment named it.
  std::optional<uid_t> named_by;
};

// Everything the folders depend on, or given by tests: the installer's own variables and the
// user's places as the environment the process was started with holds them
// (StartedEnvironmentVariable: root's own settings taken since change nothing there). nullopt is
// unset; a value set but empty is kept as such, and refused (Problem), where it would otherwise be
// taken as unset.
struct FolderEnvironment {
  uid_t euid = 0;
  std::optional<std::string> scope;          // VOKINST_SCOPE: "user" or "system"; unset: by euid
  std::optional<std::string> system_prefix;  // VOKINST_SYSTEM_PREFIX: before every system folder
  std::optional<std::string> home;           // HOME; unset: the user database's
  // Empty or unset: below the home, as the XDG Base Directory rules have it.
  std::string xdg_data_home;
  std::string xdg_config_home;
  std::string pkexec_uid;
  std::string sudo_uid;
  // What no other user can set: the login uid of our session (/proc/self/loginuid, none when
  // unset) and the user who runs the X server of $DISPLAY (FindDisplayOwner).
  std::optional<uid_t> login_uid;
  std::optional<uid_t> display_owner;

  static FolderEnvironment FromProcess();
};

class KnownFolders {
 public:
  explicit KnownFolders(FolderEnvironment env);

  InstallScope scope() const { return scope_; }
  // Why the folders cannot be had as the environment names them, naming the variable, its value
  // (common::EscapedBytes) and what it takes; empty when every value the scope uses can be used as
  // given. Refused: VOKINST_SCOPE set to anything but "user" or "system" (empty too); in system
  // scope a VOKINST_SYSTEM_PREFIX that is empty or relative; HOME empty or relative, or unset
  // where the user database names no absolute home; XDG_DATA_HOME or XDG_CONFIG_HOME relative;
  // any of these, or the desktop folder user-dirs.dirs names, not UTF-8 (the installer keeps its
  // folders as UTF-8 text: its lists, links and registry). A wrong VOKINST_SCOPE is decided as
  // when unset, by the effective user: a program refuses to run (status 2) before it acts on a
  // value refused here, and writes nothing.
  std::string Problem() const;
  // VOKINST_SYSTEM_PREFIX without its trailing '/'; empty for none or "/".
  const std::string& system_prefix() const { return system_prefix_; }
  const FolderEnvironment& environment() const { return env_; }

  std::string Home() const;
  // $XDG_DATA_HOME, else ~/.local/share.
  std::string DataHome() const;
  // $XDG_CONFIG_HOME, else ~/.config.
  std::string ConfigHome() const;

  // The folder without a trailing '/'; empty when it cannot be determined.
  std::string Get(KnownFolder folder) const;

  // The desktop (Get(kCommonDesktop)) and who named it: for a root install the invoking user,
  // whose user-dirs.dirs is read with that user's rights; otherwise the user whose rights read our
  // own user-dirs.dirs (RightsToActAt: the file's owner when not only root can change it), when it
  // names the desktop. Worked out once and kept, so every use sees the same folder.
  NamedFolder Desktop() const;

  // System scope only: the desktop user named by PKEXEC_UID, else SUDO_UID (never root), when
  // the login uid or the display's owner is that user. Anyone may set the variables (su keeps the
  // caller's environment): a user named by them alone could be any user, whose desktop root would
  // then write in.
  std::optional<DesktopUser> InvokingUser() const;

 private:
  NamedFolder FindDesktop() const;

  FolderEnvironment env_;
  InstallScope scope_;
  std::string system_prefix_;
  mutable std::mutex desktop_mutex_;
  mutable std::optional<NamedFolder> desktop_;
};

// A folder named in a user-dirs.dirs file ("XDG_DESKTOP_DIR" and the like) under `home`, or
// empty when the file does not name it. Only "$HOME/..." and absolute values are accepted.
std::string ReadUserDir(const std::string& user_dirs_file, const std::string& key,
                        const std::string& home);
// The same for the text of such a file.
std::string ParseUserDir(const std::string& user_dirs_text, const std::string& key,
                         const std::string& home);

// The process's folders, made from the environment on first use.
std::shared_ptr<const KnownFolders> CurrentKnownFolders();
// Replaces them (tests); nullopt goes back to the process environment.
void SetKnownFoldersForTesting(std::optional<FolderEnvironment> env);

}  // namespace platform
