#include "setup/setup.h"

#include <limits.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "platform/registry/registry_store.h"
#include "platform/single_instance/single_instance_lock.h"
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
    if (obase::EqualsIgnoringAsciiCase(rest, u"vok-update=true")) {
      switches.update_mode = true;
    } else if (obase::EqualsIgnoringAsciiCase(rest, u"vok-autosetup=true")) {
      switches.auto_setup = true;
    }
  }
  return switches;
}

CommandLineCheck CheckCommandLine(const std::vector<std::u16string>& args) {
  CommandLineCheck check;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::u16string& arg = args[i];
    if (arg == u"--help" || arg == u"-h") {
      check.help = true;
    } else if (!arg.empty() && arg[0] == u'-' && check.unknown_option.empty()) {
      check.unknown_option = arg;
    }
  }
  return check;
}

std::u16string GetUserDataDir() {
  std::u16string dir = obase::GetLocalAppDataFolder() + u"Orvale/VOK_ROVORIV/";
  struct stat st;
  if (stat(obase::ToDiskPath(dir).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    obase::CreateDirectoryRecursively(dir.c_str());
  }
  return dir;
}

std::u16string GetSetupLogPath() {
  std::u16string path;
  obase::MakeSiblingPath(u"vokinst_log.txt", GetUserDataDir(), &path);
  return path;
}

void InitSetupLog() {
  std::u16string path = GetSetupLogPath();
  obase::Log_Impl* log = obase::Log_Impl::GetInstance();
  log->LimitFileSize(2097152, 1048576, path);
  std::u16string dir;
  obase::GetPathDirectory(path, &dir);
  log->SetLogDir(dir.c_str());
  log->SetFilePrefix(u"vokinst_log");
  log->AddFlags(obase::kLogFixedFileName);
  log->SetLevel(obase::LV_APP);
}

std::u16string GetOwnExecutablePath() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return u"";
  return obase::UTF8ToUTF16(std::string(path, static_cast<size_t>(length)));
}

void MarkCompatibilityValue() {
  platform::RegistryStore store = setup_internal::SetupRegistry();
  std::string key = obase::UTF16ToUTF8(kCompatibilityKey);
  if (!store.KeyExists(platform::RegistryRoot::kCurrentUser, key)) return;
  store.SetValue(platform::RegistryRoot::kCurrentUser, key,
                 obase::UTF16ToUTF8(GetOwnExecutablePath()), platform::RegistryValue::Dword(1));
}

void RemoveCompatibilityValue() {
  platform::RegistryStore store = setup_internal::SetupRegistry();
  std::string key = obase::UTF16ToUTF8(kCompatibilityKey);
  if (!store.KeyExists(platform::RegistryRoot::kCurrentUser, key)) return;
  store.DeleteValue(platform::RegistryRoot::kCurrentUser, key,
                    obase::UTF16ToUTF8(GetOwnExecutablePath()));
}

bool IsInstallerAlreadyRunning(const std::string& lock_dir) {
  // Held until the process ends, never released by hand.
  static std::unique_ptr<platform::SingleInstanceLock>* held =
      new std::unique_ptr<platform::SingleInstanceLock>;
  if (*held) return false;
  *held = platform::SingleInstanceLock::TryAcquire(lock_dir, kSingleInstanceName);
  return *held == nullptr;
}

bool CheckAppRunning(bool update_mode, const std::function<bool()>& is_app_running,
                     const std::function<void(std::chrono::milliseconds)>& sleep) {
  bool running = is_app_running();
  for (int i = 0; update_mode && running && i < 20; ++i) {
    sleep(std::chrono::milliseconds(100));
    running = is_app_running();
  }
  return running;
}

StartupState PrepareSetupStartup(const std::vector<std::u16string>& args,
                                 const std::string& lock_dir) {
  // A UTF-8 character type is needed for non-ASCII names (archive entries, paths).
  if (!setlocale(LC_ALL, "zh_CN.UTF-8")) setlocale(LC_ALL, "C.UTF-8");
  InitSetupLog();
  MarkCompatibilityValue();
  StartupSwitches switches = ParseStartupSwitches(args);
  SETUP_LOG_APP("------- start setup -------");
  SETUP_LOG_APP("app: run message loop");
  StartupState state;
  state.update_mode = switches.update_mode;
  state.auto_setup = switches.auto_setup;
  state.installer_running = IsInstallerAlreadyRunning(lock_dir);
  state.app_running =
      CheckAppRunning(switches.update_mode, IsAppRunning,
                      [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); });
  return state;
}

void FinishSetup() {
  RemoveCompatibilityValue();
  SETUP_LOG_APP("app: leave message loop");
}
