#pragma once

// The installer's start-up before its UI thread runs: locale, log, compatibility value,
// switches, the single-instance check and the look for a running application.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/single_instance/single_instance_lock.h"

struct StartupSwitches {
  bool update_mode = false;  // "/vok-update=true"
  bool auto_setup = false;   // "/vok-autosetup=true"
};

// The four flags handed to the UI thread.
struct StartupState {
  bool installer_running = false;
  bool app_running = false;
  bool update_mode = false;
  bool auto_setup = false;
};

inline constexpr char kSingleInstanceName[] = "RunOnlyOneVokinstInstance";
inline constexpr char16_t kCompatibilityKey[] =
    u"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility "
    u"Assistant\\Persisted";

// Reads the switches from the arguments (the first, the program, included): an argument that
// starts with '/' and whose rest equals a switch without regard to ASCII letter case.
StartupSwitches ParseStartupSwitches(const std::vector<std::u16string>& args);

// The installer's command line as given (the first argument, the program, is skipped): "--help"
// or "-h" asks for the usage, and the switches ParseStartupSwitches takes ("/vok-update=true",
// "/vok-autosetup=true", ASCII letter case ignored) are known; any other argument (another switch
// or value, an empty one, bytes that are not UTF-8) is refused by name with status 2, before
// anything is written or a display is looked for.
struct CommandLineCheck {
  bool help = false;
  std::optional<std::string> unknown;  // the first argument that is none of these, as given
};
CommandLineCheck CheckCommandLine(const std::vector<std::string>& args);

// Why a variable only the window reads cannot be used as given, naming it and its value: a
// VOKINST_CHOOSER that is empty, or a path that is not absolute (it takes an absolute path or a
// program name looked up in the system's folders), and a VOKINST_HOLD_FINISHED but "1" or "0".
// Read as the process was started (platform::StartedEnvironmentVariable): as root, one the allowed
// environment leaves out is refused, never taken as unset. Empty when each is unset or usable.
std::string WindowVariablesProblem();

// The installer's data folder: where it keeps its log, and what the uninstaller removes the
// installer's and the application's data from. The local application-data folder +
// "Orvale/VOK_ROVORIV/"; as root only when no other user can change it (sudo may keep the desktop
// user's HOME), else root's own (root's home from the user database +
// "/.local/share/Orvale/VOK_ROVORIV/"), else none.
struct UserDataFolder {
  std::u16string path;  // ends with "/"; empty when there is none
  // Why the local application-data folder's was passed over, or why there is none; empty when
  // it was taken.
  std::string passed_over;
};
// `make`: creates the folder when missing, as root only where no other user can change it, and
// looks again once made (another user may have made a part of it first).
UserDataFolder ChooseUserDataDir(bool make);
// ChooseUserDataDir(true).path.
std::u16string GetUserDataDir();
// "vokinst_log.txt" in the user data folder; empty when there is none.
std::u16string GetSetupLogPath();
// Points the installer log at its file, trimmed to its last 1 MiB once it reached 2 MiB. When the
// log cannot be kept in the local application-data folder, one line on stderr says where it is
// kept, or that there is none.
void InitSetupLog();

// The installer's own path.
std::u16string GetOwnExecutablePath();
// Sets (REG_DWORD 1) or removes the value named by our own path under the compatibility key,
// when that key exists in the user's registry.
void MarkCompatibilityValue();
void RemoveCompatibilityValue();

// Takes the single-instance lock in `lock_dir` for the rest of the process: kNone when taken
// (or already held by this process), kHeld when another installer holds it, kUnavailable when it
// cannot be had (errno says why).
platform::SingleInstanceLock::Refusal TakeInstallerLock(const std::string& lock_dir);

// Asks once; in update mode, while the application runs, up to 20 more times 100 ms apart.
bool CheckAppRunning(bool update_mode, const std::function<bool()>& is_app_running,
                     const std::function<void(std::chrono::milliseconds)>& sleep);

// Steps before anything but the lock is written: locale, switches, the single-instance check and
// the application check. `no_lock` (when given) says why the single-instance lock cannot be had
// at all (no folder for it), apart from another installer holding it; empty when it was taken or
// is held elsewhere. A run refused here, or by any check before BeginSetup, writes no log.
StartupState PrepareSetupStartup(const std::vector<std::u16string>& args,
                                 const platform::LockDirectory& lock_dir,
                                 std::string* no_lock = nullptr);
// Once nothing is refused and the lock is ours: the log, the compatibility value and the first
// log lines. Once per process.
void BeginSetup();
// Steps after the UI thread, when BeginSetup ran: removes the compatibility value and logs the
// end.
void FinishSetup();
