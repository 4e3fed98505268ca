#include "base/path_service.h"

#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "base/at_exit.h"
#include "base/base_paths.h"
#include "base/environment.h"
#include "base/files/file_util.h"
#include "base/lock.h"
#include "base/win/windows_version.h"
#include "common/path_query.h"
#include "platform/known_folders/known_folders.h"

namespace base {

namespace {

using ProviderFunc = bool (*)(int key, FilePath* result);

// The machine's sticky, world-writable folder that outlives a restart.
constexpr char kCommonAppDataFolder[] = "/var/tmp";

struct PathData {
  Lock lock;
  std::unordered_map<int, FilePath> cache;
};

LazyInstanceOf<PathData> g_path_data;
std::atomic<int> g_provider_runs{0};

// An absolute, non-empty value of the variable (relative XDG values are to be ignored).
bool GetAbsoluteEnv(const char* name, FilePath* result) {
  std::string value;
  if (!Environment::Create()->GetVar(name, &value) || value.empty() || value[0] != '/') {
    return false;
  }
  *result = FilePath(value);
  return true;
}

// `$variable`, else the home folder followed by `fallback`.
FilePath XdgFolder(const char* variable, const char* fallback) {
  FilePath folder;
  if (GetAbsoluteEnv(variable, &folder)) return folder;
  return GetHomeDir().Append(fallback);
}

bool ReadLink(const char* link, FilePath* result) {
  const std::optional<std::string> target = common::ReadLinkTarget(link);
  if (!target || target->empty()) return false;
  *result = FilePath(*target);
  return true;
}

struct ModuleSearch {
  uintptr_t address;
  bool found;
  std::string name;
};

int FindModuleContaining(struct dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<ModuleSearch*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (search->address >= start && search->address < start + segment.p_memsz) {
      search->found = true;
      search->name = info->dlpi_name ? info->dlpi_name : "";
      return 1;
    }
  }
  return 0;
}

// The file of the loaded object holding this code: a shared library's own path, or the
// executable's when the code is linked into the program.
bool GetModuleFile(FilePath* result) {
  ModuleSearch search{reinterpret_cast<uintptr_t>(&FindModuleContaining), false, std::string()};
  dl_iterate_phdr(FindModuleContaining, &search);
  if (!search.found) return false;
  if (search.name.empty()) return ReadLink("/proc/self/exe", result);  // the program itself
  const std::unique_ptr<char, decltype(&free)> resolved(realpath(search.name.c_str(), nullptr),
                                                        &free);
  if (!resolved) return false;
  *result = FilePath(resolved.get());
  return true;
}

// A folder as the installer places it, for the whole machine (`system`) or the current user,
// from the same environment (the XDG folders, HOME and the installer's system prefix).
bool InstallerFolder(platform::KnownFolder folder, bool system, FilePath* result) {
  std::unique_ptr<Environment> environment = Environment::Create();
  platform::FolderEnvironment env;
  env.euid = geteuid();
  env.scope = system ? "system" : "user";
  std::string value;
  if (environment->GetVar("VOKINST_SYSTEM_PREFIX", &value)) env.system_prefix = value;
  if (environment->GetVar("HOME", &value)) env.home = value;
  environment->GetVar("XDG_DATA_HOME", &env.xdg_data_home);
  environment->GetVar("XDG_CONFIG_HOME", &env.xdg_config_home);
  const std::string path = platform::KnownFolders(std::move(env)).Get(folder);
  if (path.empty()) return false;
  *result = FilePath(path);
  return true;
}

// The system-specific keys. Windows folders with a Linux counterpart answer the folder the
// installer uses for the same purpose; the Windows folder, the common desktop, Quick Launch and
// the taskbar pins have none.
bool PathProviderPlatform(int key, FilePath* result) {
  switch (key) {
    case FILE_EXE:
      return ReadLink("/proc/self/exe", result);
    case FILE_MODULE:
      return GetModuleFile(result);
    case DIR_SOURCE_ROOT: {
      FilePath exe_dir;
      if (!PathService::Get(DIR_EXE, &exe_dir)) return false;
      *result = exe_dir.DirName().DirName();
      return true;
    }
    case DIR_USER_DESKTOP:
      return InstallerFolder(platform::KnownFolder::kCommonDesktop, false, result);
    case DIR_SYSTEM:
      return InstallerFolder(platform::KnownFolder::kSystem, true, result);
    case DIR_PROGRAM_FILES:
      return InstallerFolder(platform::KnownFolder::kProgramFiles, true, result);
    case DIR_PROGRAM_FILESX86:
      // One program folder serves every architecture.
      return PathService::Get(DIR_PROGRAM_FILES, result);
    case DIR_PROGRAM_FILES6432:
      if (win::OSVersionInfo::GetInstance()->wow64_status() == 1) {
        return GetAbsoluteEnv("ProgramW6432", result);
      }
      return PathService::Get(DIR_PROGRAM_FILES, result);
    case DIR_COMMON_START_MENU:
      return InstallerFolder(platform::KnownFolder::kCommonPrograms, true, result);
    case DIR_START_MENU:
      return InstallerFolder(platform::KnownFolder::kCommonPrograms, false, result);
    case DIR_IE_INTERNET_CACHE:
      *result = XdgFolder("XDG_CACHE_HOME", ".cache");
      return true;
    case DIR_APP_DATA:
      *result = XdgFolder("XDG_CONFIG_HOME", ".config");
      return true;
    case DIR_LOCAL_APP_DATA:
      *result = XdgFolder("XDG_DATA_HOME", ".local/share");
      return true;
    case DIR_COMMON_APP_DATA:
      // Like the Windows folder, one that every user may add to and nobody may take from another.
      *result = FilePath(kCommonAppDataFolder);
      return true;
    case DIR_WINDOWS_FONTS:
      *result = XdgFolder("XDG_DATA_HOME", ".local/share").Append("fonts");
      return true;
    default:
      return false;
  }
}

bool PathProvider(int key, FilePath* result) {
  FilePath file;
  switch (key) {
    case DIR_EXE:
    case DIR_MODULE:
      // The folder of an unreadable file name is ".", so these always succeed.
      PathService::Get(key == DIR_EXE ? FILE_EXE : FILE_MODULE, &file);
      *result = file.DirName();
      return true;
    case DIR_TEMP:
      return GetTempDir(result);
    case DIR_HOME:
      *result = GetHomeDir();
      return true;
    case DIR_TEST_DATA: {
      FilePath root;
      if (!PathService::Get(DIR_SOURCE_ROOT, &root)) return false;
      FilePath test_data = root.Append("base").Append("test").Append("data");
      if (!PathExists(test_data)) return false;
      *result = test_data;
      return true;
    }
    default:
      return false;
  }
}

const ProviderFunc kProviders[] = {PathProviderPlatform, PathProvider};

}  // namespace

bool PathService::Get(int key, FilePath* result) {
  if (key == DIR_CURRENT) return GetCurrentDirectory(result);

  PathData* path_data = g_path_data.Get();
  {
    AutoLock scoped_lock(path_data->lock);
    auto it = path_data->cache.find(key);
    if (it != path_data->cache.end()) {
      *result = it->second;
      return true;
    }
  }

  // Providers run without the lock: they may look up other keys.
  g_provider_runs.fetch_add(1, std::memory_order_relaxed);
  FilePath path;
  bool found = false;
  for (ProviderFunc provider : kProviders) {
    if (provider(key, &path)) {
      found = true;
      break;
    }
  }
  if (!found || path.empty()) return false;
  if (path.ReferencesParent()) {
    path = MakeAbsoluteFilePath(path);
    if (path.empty()) return false;
  }
  *result = path;
  AutoLock scoped_lock(path_data->lock);
  path_data->cache[key] = path;
  return true;
}

int PathService::ProviderRunsForTesting() {
  return g_provider_runs.load(std::memory_order_relaxed);
}

}  // namespace base
