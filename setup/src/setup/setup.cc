/*
 * Turns the arguments and environment into the StartupState the UI thread works from, and brackets
 * the run with a log and a compatibility value. CheckCommandLine and WindowVariablesProblem only
 * report what is wrong. PrepareSetupStartup takes the lock and looks for the application,
 * BeginSetup then starts the log, and FinishSetup closes the run. Two pieces of state last for the
 * whole process: the held lock and g_setup_begun, which makes FinishSetup do nothing unless
 * BeginSetup ran. ChooseUserDataDir decides where data may be kept, and the log path follows from
 * it.
 */
#include "setup/setup.h"

#include <errno.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "common/path_query.h"
#include "common/user_entry.h"
#include "common/utf.h"
#include "platform/fsutil/root_only_folder.h"
#include "platform/known_folders/known_folders.h"
#include "platform/processes/roots_settings.h"
#include "platform/registry/registry_store.h"
#include "setup/main/setup_data.h"
#include "setup/main/setup_data_state.h"
#include "setup/main/setup_log.h"
#include "setup_base/files/path_util.h"
#include "setup_base/log/log.h"
#include "setup_base/strings/string_util.h"
#include "setup_base/strings/utf_string_conversions.h"

StartupSwitches ParseStartupSwitches(const std::vector<std::u16string>& args) {
  StartupSwitches switches;
  for (const std::u16string& arg : args) {
    if (arg.empty() || arg[0] != u'/') continue;
    std::u16string rest = arg.substr(1);
    // "/VOK-Update=TRUE" leaves "VOK-Update=TRUE" here and matches. "/vok-update=false" matches
    // neither switch and is skipped, as is a program path such as "/opt/setup".
    if (obase::EqualsIgnoringAsciiCase(rest, u"vok-update=true")) {
      switches.update_mode = true;
    } else if (obase::EqualsIgnoringAsciiCase(rest, u"vok-autosetup=true")) {
      switches.auto_setup = true;
    }
  }
  return switches;
}

CommandLineCheck CheckCommandLine(const std::vector<std::string>& args) {
  CommandLineCheck check;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      check.help = true;
      continue;
    }
    const std::optional<std::u16string> text = obase::UTF8ToUTF16(arg);
    const StartupSwitches switches = text ? ParseStartupSwitches({*text}) : StartupSwitches{};
    // Each argument is parsed alone, so two unset flags mean that this very argument was not a
    // switch. Text that is not UTF-8 gets empty switches and ends up here too. `unknown` is tested
    // as an optional, so an empty argument also counts as the first unknown one.
    if (!switches.update_mode && !switches.auto_setup && !check.unknown) check.unknown = arg;
  }
  return check;
}

std::string WindowVariablesProblem() {
  // The first problem found is returned, so a bad VOKINST_HOLD_FINISHED is told only once
  // VOKINST_CHOOSER is in order.
  if (const std::optional<std::string> chooser =
          platform::StartedEnvironmentVariable("VOKINST_CHOOSER")) {
    const std::string shown = "VOKINST_CHOOSER is \"" + common::EscapedBytes(*chooser) + "\"";
    if (chooser->empty()) {
      return "VOKINST_CHOOSER is set but empty: it takes the folder chooser program, an absolute "
             "path or a name, or is left unset (zenity)";
    }
    // "bin/zenity" is refused here, while "zenity" and "/usr/bin/zenity" pass. Reading the first
    // character relies on the empty case having returned above.
    if ((*chooser)[0] != '/' && chooser->find('/') != std::string::npos) {
      return shown + ": a relative path; it takes an absolute path or a program name";
    }
    // Root's own process keeps only a name of letters, digits and "_.-+" or an absolute path.
    const char* kept = std::getenv("VOKINST_CHOOSER");
    // Compares the value given at the start with the one the process has now; a missing or changed
    // one means it was not accepted.
    if (!kept || *chooser != kept) {
      return shown +
             ": as root it takes an absolute path or a program name of letters, digits "
             "and _ . - +";
    }
  }
  if (const std::optional<std::string> hold =
          platform::StartedEnvironmentVariable("VOKINST_HOLD_FINISHED")) {
    if (*hold != "1" && *hold != "0") {
      return "VOKINST_HOLD_FINISHED is \"" + common::EscapedBytes(*hold) +
             "\": it takes 1 (hold the finished page until closed) or 0, or is left unset";
    }
  }
  return "";
}

namespace {

constexpr char16_t kDataFolderName[] = u"Orvale/VOK_ROVORIV/";

// For root: why `folder` may not serve as the data folder (another user can change it); empty
// when it may. A folder of root's alone that cannot be made (`make`) still serves: as for any
// user, the log's lines are then lost.
std::string WhyNotRootsDataFolder(const std::string& folder, bool make) {
  platform::PathControl control;
  if (!make) return platform::WhoElseCanChangeFolder(folder).Describe();
  if (platform::MakeRootOnlyFolders(folder, 0755, &control)) return "";
  return control.Describe();
}

}  // namespace

// Tries the caller's own data folder first and, for root only, falls back to the one under root's
// home. `passed_over` gathers the reasons along the way, joined by "; ", and stays filled when the
// fallback is taken, so a path and a reason can come back together.
UserDataFolder ChooseUserDataDir(bool make) {
  UserDataFolder data;
  // The folder KnownFolders names (the programs refuse one that is not UTF-8 before they start).
  const std::string data_home = platform::CurrentKnownFolders()->DataHome();
  const std::optional<std::u16string> base = obase::UTF8ToUTF16(data_home);
  if (data_home.empty()) {
    data.passed_over = "neither XDG_DATA_HOME nor HOME names a data folder";
  } else if (!base) {
    data.passed_over = "the data folder " + common::EscapedBytes(data_home) + " is not UTF-8";
  }
  // With a data home of "/home/u/.local/share" this is "/home/u/.local/share/Orvale/VOK_ROVORIV/".
  // It is empty when the data home is missing or cannot be converted, and the reason is then
  // already in `passed_over`.
  const std::u16string own = data_home.empty() || !base ? u"" : *base + u"/" + kDataFolderName;
  // The effective user decides, so a program run through sudo takes the stricter path below.
  if (geteuid() != 0) {
    // The user's own folder; one that cannot be made only loses the log's lines.
    if (make && !own.empty()) obase::CreateDirectoryRecursively(own.c_str());
    data.path = own;
    return data;
  }
  // Root writes, trims and removes in the data folder, so it takes none another user can change.
  if (!own.empty()) {
    // Overwriting loses nothing: a non-empty `own` means no reason was recorded above.
    data.passed_over = WhyNotRootsDataFolder(obase::UTF16ToUTF8(own), make);
    if (data.passed_over.empty()) {
      data.path = own;
      return data;
    }
  }
  const std::optional<common::UserEntry> root = common::LookUpUserEntry(0);
  // Only an absolute home will do, as a relative one would depend on the current directory.
  if (!root || root->home.empty() || root->home[0] != '/') {
    data.passed_over += "; root's home is unknown";
    return data;
  }
  std::string roots = root->home;
  // "/root" becomes "/root/", while a home of "/" keeps its single slash.
  if (roots.back() != '/') roots += '/';
  roots += ".local/share/" + obase::UTF16ToUTF8(kDataFolderName);
  const std::optional<std::u16string> roots_text = obase::UTF8ToUTF16(roots);
  if (!roots_text) {
    data.passed_over += "; root's home " + common::EscapedBytes(root->home) + " is not UTF-8";
    return data;
  }
  // This is the folder just refused, so checking it again would only repeat the reason. The path
  // stays empty.
  if (*roots_text == own) return data;
  const std::string problem = WhyNotRootsDataFolder(roots, make);
  if (problem.empty()) {
    data.path = *roots_text;
  } else {
    data.passed_over += "; " + problem;
  }
  return data;
}

std::u16string GetUserDataDir() { return ChooseUserDataDir(true).path; }

namespace {

std::u16string LogPathIn(const std::u16string& data_dir) {
  std::u16string path;
  // Without a data folder the path stays empty, which InitSetupLog takes to mean that no log is
  // kept.
  if (!data_dir.empty()) obase::MakeSiblingPath(u"vokinst_log.txt", data_dir, &path);
  return path;
}

}  // namespace

std::u16string GetSetupLogPath() { return LogPathIn(GetUserDataDir()); }

void InitSetupLog() {
  // Chosen here instead of through GetSetupLogPath, because the message below needs `passed_over`
  // as well as the path.
  const UserDataFolder data = ChooseUserDataDir(true);
  const std::u16string path = LogPathIn(data.path);
  if (!data.passed_over.empty()) {
    const std::string where = path.empty()
                                  ? "the installer keeps no log"
                                  : "the installer's log is kept in " + obase::UTF16ToUTF8(path);
    // Goes to stderr because the log is not set up yet, and may never be.
    std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, data.passed_over.c_str(),
                 where.c_str());
  }
  if (path.empty()) return;
  obase::Log_Impl* log = obase::Log_Impl::GetInstance();
  // A file of 3 MiB is cut to 1 MiB, while one of 1.5 MiB is left whole. This is done before the
  // log is pointed at the file.
  log->LimitFileSize(2097152, 1048576, path);
  std::u16string dir;
  obase::GetPathDirectory(path, &dir);
  log->SetLogDir(dir.c_str());
  // The prefix and the fixed-name flag have to agree with the name in LogPathIn, or the file
  // trimmed above would not be the one written.
  log->SetFilePrefix(u"vokinst_log");
  log->AddFlags(obase::kLogFixedFileName);
  log->SetLevel(obase::LV_APP);
}

std::u16string GetOwnExecutablePath() {
  const std::optional<std::string> path = common::ReadLinkTarget("/proc/self/exe");
  if (!path || path->empty()) return u"";
  // A program in a folder whose name is not UTF-8 has no path as text.
  return obase::UTF8ToUTF16(*path).value_or(u"");
}

void MarkCompatibilityValue() {
  const std::u16string own = GetOwnExecutablePath();
  // The value is named by our path: without one as text there is none to name (never the key's
  // unnamed value, which an empty name is).
  if (own.empty()) return;
  platform::RegistryStore store = setup_internal::SetupRegistry();
  std::string key = obase::UTF16ToUTF8(kCompatibilityKey);
  // When the key is missing the function returns before SetValue, so no key is made just to hold
  // this value.
  if (!store.KeyExists(platform::RegistryRoot::kCurrentUser, key)) return;
  store.SetValue(platform::RegistryRoot::kCurrentUser, key, obase::UTF16ToUTF8(own),
                 platform::RegistryValue::Dword(1));
}

void RemoveCompatibilityValue() {
  // The name is worked out again instead of being remembered, so it finds the value
  // MarkCompatibilityValue set as long as the program's path is the same.
  const std::u16string own = GetOwnExecutablePath();
  if (own.empty()) return;
  platform::RegistryStore store = setup_internal::SetupRegistry();
  std::string key = obase::UTF16ToUTF8(kCompatibilityKey);
  if (!store.KeyExists(platform::RegistryRoot::kCurrentUser, key)) return;
  store.DeleteValue(platform::RegistryRoot::kCurrentUser, key, obase::UTF16ToUTF8(own));
}

platform::SingleInstanceLock::Refusal TakeInstallerLock(const std::string& lock_dir) {
  // Held until the process ends, never released by hand.
  static std::unique_ptr<platform::SingleInstanceLock>* held =
      new std::unique_ptr<platform::SingleInstanceLock>;
  // A later call reports kNone without looking at `lock_dir`. The pointer's holder is on the heap
  // and never deleted, so no static destructor drops the lock while the process is exiting.
  if (*held) return platform::SingleInstanceLock::Refusal::kNone;
  platform::SingleInstanceLock::Refusal refusal;
  *held = platform::SingleInstanceLock::TryAcquire(lock_dir, kSingleInstanceName, &refusal);
  // PrepareSetupStartup reads errno after this returns, so no call that may change it belongs
  // between the attempt and this line.
  return refusal;
}

bool CheckAppRunning(bool update_mode, const std::function<bool()>& is_app_running,
                     const std::function<void(std::chrono::milliseconds)>& sleep) {
  bool running = is_app_running();
  // Outside update mode the first answer stands. In update mode an application that closes during
  // the third wait is noticed after about 300 ms; one that stays is asked about 21 times in all,
  // over about 2 seconds, and then reported as running.
  for (int i = 0; update_mode && running && i < 20; ++i) {
    sleep(std::chrono::milliseconds(100));
    running = is_app_running();
  }
  return running;
}

StartupState PrepareSetupStartup(const std::vector<std::u16string>& args,
                                 const platform::LockDirectory& lock_dir, std::string* no_lock) {
  // A UTF-8 character type is needed for non-ASCII names (archive entries, paths).
  if (!setlocale(LC_ALL, "zh_CN.UTF-8")) setlocale(LC_ALL, "C.UTF-8");
  StartupSwitches switches = ParseStartupSwitches(args);
  StartupState state;
  state.update_mode = switches.update_mode;
  state.auto_setup = switches.auto_setup;
  using Refusal = platform::SingleInstanceLock::Refusal;
  const Refusal lock = TakeInstallerLock(lock_dir.path);
  // Only kHeld counts as another installer. kUnavailable leaves the flag false and reaches the
  // caller through `no_lock` alone.
  state.installer_running = lock == Refusal::kHeld;
  // Cleared on every call, so a reused string cannot show an old reason.
  if (no_lock) no_lock->clear();
  if (lock == Refusal::kUnavailable) {
    // Saved before the message is put together, since allocating strings may change errno.
    const int error = errno;
    // An empty path means no lock folder was found, and `why_none` holds the reason. Otherwise the
    // text names the file, as in "/run/lock/RunOnlyOneVokinstInstance.lock cannot be made:
    // Permission denied".
    const std::string why = lock_dir.path.empty()
                                ? lock_dir.why_none
                                : common::EscapedBytes(lock_dir.path) + "/" + kSingleInstanceName +
                                      ".lock cannot be made: " + std::strerror(error);
    if (no_lock) *no_lock = why;
  }
  // In update mode this can block for the whole wait of CheckAppRunning, and it runs even when the
  // lock was refused.
  state.app_running =
      CheckAppRunning(switches.update_mode, IsAppRunning,
                      [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); });
  return state;
}

namespace {

// Whether BeginSetup ran: only then is there a log and a compatibility value to end.
bool g_setup_begun = false;

}  // namespace

void BeginSetup() {
  if (g_setup_begun) return;
  g_setup_begun = true;
  // The log must have its file before the first lines are written below.
  InitSetupLog();
  MarkCompatibilityValue();
  SETUP_LOG_APP("------- start setup -------");
  SETUP_LOG_APP("app: run message loop");
}

void FinishSetup() {
  // A run that was refused before BeginSetup leaves here, without touching the registry or the
  // log.
  if (!g_setup_begun) return;
  RemoveCompatibilityValue();
  SETUP_LOG_APP("app: leave message loop");
}
