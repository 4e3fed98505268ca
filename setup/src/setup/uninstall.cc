#include "setup/uninstall.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/utf.h"
#include "platform/fsutil/atomic_file.h"
#include "platform/fsutil/held_folder.h"
#include "platform/processes/processes.h"
#include "setup/main/setup_data.h"
#include "setup/setup.h"
#include "setup/window/install_session.h"
#include "setup_base/files/path_util.h"
#include "setup_base/strings/string_util.h"
#include "setup_base/strings/utf_string_conversions.h"

namespace {

constexpr char16_t kProductKey[] = u"Software\\Orvale\\VOK_ROVORIV";
// What the installer and the application keep in the user's data folder.
constexpr const char* kUserDataFiles[] = {"vokinst_log.txt", "OrvaleRovoriv_log.txt"};
constexpr const char* kUserDataFolders[] = {"kit"};
// The folder the default install folder lies in; removed with it when empty.
constexpr char kVendorFolder[] = "Orvale";

std::string U8(const std::u16string& text) { return obase::UTF16ToUTF8(text); }

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Removes the entry `name` (no folder) of the folder open at `folder`; `shown` is its path.
void RemoveFileAt(int folder, const std::string& name, const std::string& shown,
                  UninstallResult* result) {
  struct stat info;
  if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISDIR(info.st_mode) || unlinkat(folder, name.c_str(), 0) != 0) {
    result->kept.push_back(shown);
    return;
  }
  result->removed.push_back(shown);
}

// Removes the folder `name` of the folder open at `parent` when it is empty (a link there is not
// a folder and stays); `shown` is its path.
void RemoveEmptyFolderAt(int parent, const std::string& name, const std::string& shown,
                         UninstallResult* result) {
  if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0) {
    result->removed.push_back(shown);
  } else if (errno != ENOENT) {
    result->kept.push_back(shown);
  }
}

// Removes the folder `name` of the folder open at `folder` with all it holds, by descriptors and
// without following a link; `shown` is its path.
void RemoveTreeAt(int folder, const std::string& name, const std::string& shown,
                  UninstallResult* result) {
  struct stat info;
  if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode))
    return;
  // The pattern names the folder itself: a name that is not UTF-8 is kept and said, never taken
  // as no name (the holding folder).
  const std::optional<std::u16string> pattern = obase::UTF8ToUTF16(name + "/*.*");
  if (!pattern) {
    result->kept.push_back(common::EscapedBytes(shown));
    return;
  }
  DeleteDirectoryRecursivelyAt(folder, *pattern);
  RemoveEmptyFolderAt(folder, name, shown, result);
}

// A program other than ourselves running from the folder.
bool SomethingRunsFrom(const std::string& dir) {
  for (const platform::ProcessEntry& process : platform::ListProcesses()) {
    if (process.pid != getpid() && process.executable.compare(0, dir.size(), dir) == 0) return true;
  }
  return false;
}

// Whether `key` of `root` lies at or below one of the install's keys.
bool IsInstallKey(const std::vector<RegistryItem>& items, const std::u16string& root,
                  const std::u16string& key) {
  for (const RegistryItem& item : items) {
    if (item.root_name != root || key.size() < item.key_path.size()) continue;
    if (!obase::EqualsIgnoringAsciiCase(key.substr(0, item.key_path.size()), item.key_path))
      continue;
    if (key.size() == item.key_path.size() || key[item.key_path.size()] == u'\\') return true;
  }
  return false;
}

// The install's keys, last written first, each with the keys between it and the install key
// above it ("OVROVORIV\shell\open" of "OVROVORIV\shell\open\command").
void RemoveRegistryKeys(UninstallResult* result) {
  BuildRegistryList();
  const std::vector<RegistryItem> items = GetRegistryList();
  for (auto item = items.rbegin(); item != items.rend(); ++item) {
    RegistryItem values = *item;
    values.remove = true;
    WriteRegistryItem(values);
    std::u16string key = item->key_path;
    for (;;) {
      if (WriteRegistryItem(RegistryItem{item->root_name, key, {}, true}))
        result->removed.push_back(U8(item->root_name + u"\\" + key));
      const size_t cut = key.rfind(u'\\');
      if (cut == std::u16string::npos) break;
      key.resize(cut);
      if (!IsInstallKey(items, item->root_name, key)) break;
    }
  }
}

// Tells what became of `path`, a link or folder removed with the rights it was written with; `why`
// it was left (kLeft).
void Record(Removal removal, const std::string& path, const std::string& why,
            UninstallResult* result) {
  switch (removal) {
    case Removal::kRemoved:
      result->removed.push_back(path);
      break;
    case Removal::kKept:
      result->kept.push_back(path);
      break;
    case Removal::kLeft:
      result->left.push_back(path + ": " + why);
      break;
    case Removal::kAbsent:
      break;
  }
}

// Removes the folder `path` when it is empty, through the folder holding it as walked.
void RemoveEmptyFolder(const std::string& path, UninstallResult* result) {
  std::string why;
  const Removal removal = RemoveAsWalked(path, AT_REMOVEDIR, &why);
  Record(removal, path, why, result);
}

// Each link goes with the rights it is written with (LinkRights); a folder in a link's place stays.
// The menu folder goes the same way. What another user holds there is left, and said.
void RemoveLinks(UninstallResult* result) {
  std::string why;
  const auto remove_link = [result, &why](const std::u16string& link) {
    const Removal removal = RemoveLink(link, &why);
    Record(removal, U8(NormalizeSeparators(link)), why, result);
  };
  for (const ShortcutItem& item : GetAppShortcutList())
    remove_link(ExpandPathMacro(item.link_path, false));
  const std::u16string menu_folder = GetStartMenuFolder();
  const Removal removal = RemoveFolderIfEmpty(menu_folder, &why);
  Record(removal, WithoutTrailingSlash(U8(menu_folder)), why, result);
  remove_link(GetUrlHandlerEntryPath());
  RefreshDesktopDatabase();
}

// Whether the install the registry records (`recorded`, as written there) is the one in the
// folder being uninstalled (`held`, `dir`): the same folder whatever way either path is spelled
// (links, "." or ".."), or, when neither is there, the same path. None recorded counts as ours.
bool RecordedInstallIsThis(const std::u16string& recorded, const std::u16string& dir,
                           const platform::HeldFolder& held) {
  if (recorded.empty()) return true;
  const std::u16string recorded_dir = NormalizeDirPath(recorded);
  // Walked as the folder is (as root judged: no other user can lead it to ours).
  const platform::HeldFolder recorded_held = OpenFolderToDeleteIn(U8(recorded_dir));
  if (held.is_open() || recorded_held.is_open()) return IsSameFolder(held, recorded_held);
  return recorded_dir == dir;
}

// The data of the installer's data folder (ChooseUserDataDir: as root none another user can
// change), and the folder when it is then empty.
void RemoveUserData(const std::u16string& data_folder, UninstallResult* result) {
  if (data_folder.empty()) return;
  const std::string data_dir = U8(data_folder);
  const platform::HeldFolder held = OpenFolderToDeleteIn(WithoutTrailingSlash(data_dir));
  if (!held.is_open()) {
    if (!held.control.root_only()) result->kept.push_back(WithoutTrailingSlash(data_dir));
    return;
  }
  for (const char* name : kUserDataFiles)
    RemoveFileAt(held.folder.get(), name, data_dir + name, result);
  for (const char* name : kUserDataFolders)
    RemoveTreeAt(held.folder.get(), name, data_dir + name, result);
  if (held.parent.is_valid())
    RemoveEmptyFolderAt(held.parent.get(), held.name, WithoutTrailingSlash(data_dir), result);
}

// The install folder through the folder that held it when opened (when it was there), and, when
// it is the vendor folder of the default layout, the one holding it.
void RemoveFolderAndVendorFolder(const platform::HeldFolder& held, const std::string& dir,
                                 UninstallResult* result) {
  const std::string folder = WithoutTrailingSlash(dir);
  if (held.is_open()) RemoveEmptyFolderAt(held.parent.get(), held.name, folder, result);
  const std::string parent = platform::DirectoryOf(folder);
  if (platform::BaseNameOf(parent) == kVendorFolder) RemoveEmptyFolder(parent, result);
}

}  // namespace

UninstallResult Uninstall(const std::u16string& install_dir,
                          const std::vector<std::string>& package_files,
                          const UninstallOptions& options) {
  UninstallResult result;
  const std::u16string dir = NormalizeDirPath(install_dir);
  // Opened once: every delete below goes through this descriptor, never the path again.
  const platform::HeldFolder held = OpenOldInstallDir(dir);
  // A folder that is gone leaves only the links and keys to remove.
  if (!held.is_open() && held.error != ENOENT) {
    result.code = kUninstallNotAnInstallFolder;
    const std::string other_user = held.control.Describe();
    result.error = other_user.empty() ? U8(dir) + " is not a folder of an install"
                                      : "as root nothing is deleted from " + U8(dir) +
                                            ", which another user can change: " + other_user;
    return result;
  }
  const std::string folder = U8(dir);
  if (SomethingRunsFrom(folder)) {
    result.code = kUninstallApplicationRunning;
    result.error = "the application is running from " + folder + "; close it first";
    return result;
  }
  SetInstallDir(dir);
  const std::u16string recorded =
      ReadRegistryString(u"HKEY_LOCAL_MACHINE", kProductKey, u"install_dir");
  if (RecordedInstallIsThis(recorded, dir, held)) {
    RemoveLinks(&result);
    RemoveRegistryKeys(&result);
  } else {
    result.kept.push_back("the links and keys of the install in " + U8(recorded));
  }
  if (held.is_open()) {
    if (options.checked_before_use) options.checked_before_use(folder);
    for (const std::string& name : package_files)
      RemoveFileAt(held.folder.get(), name, folder + name, &result);
  }
  const std::u16string data_folder = ChooseUserDataDir(false).path;
  RemoveUserData(data_folder, &result);
  RemoveFolderAndVendorFolder(held, folder, &result);
  // The data folder's vendor folder ("Orvale"), when empty.
  if (!data_folder.empty())
    RemoveEmptyFolder(platform::DirectoryOf(WithoutTrailingSlash(U8(data_folder))), &result);
  return result;
}
