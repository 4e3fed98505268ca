#pragma once

// The installer's install data and its operations on the system: path macros and install
// folders, archive entry mapping, registry values, shortcuts, pattern deletion, the
// application's processes, and the fixed install lists.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/fsutil/held_folder.h"
#include "platform/processes/processes.h"

// ---- Product constants ----

// The extension of a shortcut file, used by the shortcut list and the delete list alike.
inline constexpr char16_t kShortcutExt[] = u".desktop";
// Every install folder ends with this name.
inline constexpr char16_t kInstallDirSuffix[] = u"VOK_ROVORIV";
// The publisher written to the uninstall key.
inline constexpr char16_t kPublisherName[] = u"Orvale";
// The uninstaller's option to tell its outcome in a message box too; its menu link passes it.
inline constexpr char16_t kUninstallMessageBoxOption[] = u"--message-box";
// The application's executables.
inline constexpr char kAppExeName[] = "OrvaleRovoriv.exe";
inline constexpr char kAppHostExeName[] = "OrvaleRovorivHost.exe";
inline constexpr char kAppClientExeName[] = "OrvaleRovorivClient.exe";

// ---- Path macros and install folders ----

// Expands the first macro of the table that `path` begins with (or, when `anywhere`, holds
// anywhere); every '\' of the result becomes '/'. A path without a macro comes back unchanged.
std::u16string ExpandPathMacro(const std::u16string& path, bool anywhere);

// Every '\' becomes '/', then runs of '/' collapse to one.
std::u16string NormalizeSeparators(const std::u16string& path);
// Empty stays empty; otherwise the path ends with exactly one '/'.
std::u16string NormalizeDirPath(const std::u16string& path);

// The install folder behind "$INSTDIR/" (set by the setup window once the folder is accepted).
void SetInstallDir(const std::u16string& dir);
std::u16string GetInstallDir();

// The folder of an earlier install as recorded in the registry, in NormalizeDirPath form.
std::u16string GetPreviousInstallDir();
// The earlier install's folder, else "$PROGRAMFILES/Orvale\VOK_ROVORIV\" expanded.
std::u16string GetDefaultInstallDir();

// Whether the folder path `dir` (in NormalizeDirPath form) is named as every install folder is:
// it ends with "/VOK_ROVORIV/", ASCII letter case ignored, and holds more than that.
bool HasInstallDirName(const std::u16string& dir);

// The older install's folder `dir` (NormalizeDirPath form, as recorded) opened for deleting in it:
// absolute, named as an install folder (HasInstallDirName), walked from "/" by descriptors as the
// kernel resolves it ("." and ".." on the way included) with no link as its last name and, as
// root, judged on the way (OpenFolderToDeleteIn), so that what is deleted
// relative to it stays in the folder judged, whatever its path leads to later. Not open
// otherwise, `error` saying why: ENOENT when it is missing (nothing to delete in it), EINVAL for a
// path not named so, EPERM when another user can change it or root cannot look at it (`control`
// names the place), ELOOP for a link, ENOTDIR for a file.
platform::HeldFolder OpenOldInstallDir(const std::u16string& dir);

// Whether two held folders are one folder (the same device and inode).
bool IsSameFolder(const platform::HeldFolder& a, const platform::HeldFolder& b);

// ---- Operating-system name ----

struct OsVersionInfo {
  uint32_t platform_id = 0;  // 2: an NT system
  uint32_t major = 0;
  uint32_t minor = 0;
  uint8_t product_type = 0;   // 1: workstation
  uint16_t architecture = 0;  // 0: x86, 9: x64
};
inline constexpr uint32_t kPlatformWin32Nt = 2;

std::u16string GetOsName(const OsVersionInfo& info);
// This system's name ("Unknow": it is not an NT system).
std::u16string GetOsName();
bool OsNameContains(const std::u16string& text);

// ---- Archive entry mapping ----

struct MappingRule {
  std::u16string source;       // a trailing '/' marks a folder
  std::u16string destination;  // macro path; a trailing '/' marks a folder
  std::u16string condition;    // empty, or text the OS name must contain
};

void AddMappingRule(const std::u16string& source, const std::u16string& destination,
                    const std::u16string& condition);
bool MatchMappingRule(const std::u16string& entry, const std::u16string& source);
// The destination of an archive entry, or empty when it is not to be written.
std::u16string MapArchivePath(const std::u16string& entry_name);

// ---- Registry, shortcuts, deletion, processes ----

struct RegistryItem {
  std::u16string root_name;
  std::u16string key_path;
  std::vector<std::pair<std::u16string, std::u16string>> values;  // (data, name)
  bool remove = false;
};

struct ShortcutItem {
  std::u16string target;
  std::u16string link_path;
  // A program stands for its icon: "<name>.png" beside it (what a Windows link takes from the
  // program file); empty: no icon.
  std::u16string icon_path;
  // Kept out of the menu (NoDisplay): a desktop menu merges its folders, so a second link to the
  // same program would show the application twice.
  bool hidden = false;
  // What the link passes to the target, each one argument.
  std::vector<std::u16string> arguments = {};
};

// The picture a link shows for `icon_path`: a program ("*.exe") stands for the "<name>.png" beside
// it, when there is one (empty otherwise); any other path is taken as it is.
std::u16string IconFileOf(const std::u16string& icon_path);

std::u16string ReadRegistryString(const std::u16string& root_name, const std::u16string& key_path,
                                  const std::u16string& value_name);
bool WriteRegistryItem(const RegistryItem& item);
// Writes the items with one rewrite of each settings file they touch; whether each was written.
std::vector<bool> WriteRegistryItems(const std::vector<RegistryItem>& items);
// With whose rights the install and the uninstaller write and remove a link or entry of theirs
// outside the install folder at `path`, make and remove the menu folder, delete there by pattern
// and refresh the menu: one decision for writing and deleting alike. Those
// platform::RightsToActAt gives for the path, the desktop's named by the desktop's user
// (KnownFolders::Desktop): as root, another user's place is acted on only with that user's rights,
// and a place open to every user not at all. A system install's menu is root's or no one's: a user
// who holds a name there or a folder on its way holds what every user's menu shows, and what that
// user holds is neither written (it would be their file, its command theirs to rewrite) nor
// deleted (it is theirs) with their rights; no one's rights then, and it is left as it is, logged
// and named at the end, as where every user may write.
platform::ActingRights LinkRights(const std::string& path);
// Writes the link with the rights LinkRights gives for its path.
bool CreateShortcut(const ShortcutItem& item);
// kLeft: another user holds or may change the place, and what is there is left as it is.
enum class Removal { kRemoved, kAbsent, kKept, kLeft };
// Removes the link at `link_path` as CreateShortcut writes it: with the same rights (LinkRights),
// our own through the folder holding it as walked (RemoveAsWalked), and never a folder of its name.
// kKept when it cannot be removed, kLeft when it is another user's or lies in a place they may
// change (both logged); `why`, when given, gets why it is left (kLeft).
Removal RemoveLink(const std::u16string& link_path, std::string* why = nullptr);
// Removes the folder `folder` (absolute) when it is empty, with the rights LinkRights gives for it,
// as a link there is removed: our own through the folder holding it (OpenFolderToDeleteIn), a
// user's in a child holding only those rights, no one's not at all (kLeft). A link in its place
// stays. kKept or kLeft (logged, `why` as RemoveLink's) when it stays.
Removal RemoveFolderIfEmpty(const std::u16string& folder, std::string* why = nullptr);
// Removes the entry `path` (absolute) with our own rights by unlinkat(`flags`) in the folder
// holding it as OpenFolderToDeleteIn walks it, never by its path: as root, what goes is in the
// folder judged, whatever the path leads to by then. kAbsent when the walk ended at a missing
// name (it holds no folder to remove in); kKept when it cannot be removed (a folder without
// AT_REMOVEDIR, a link with it); kLeft when the walk stopped at a place another user can change
// (`why` names it; empty otherwise).
Removal RemoveAsWalked(const std::string& path, int flags, std::string* why);
// The absolute folder `path` walked from "/" by descriptors (platform::WalkToFolder, making
// nothing) for deleting in it: as root judged, so the walk stops at a place another user can
// change and nothing is deleted where that user could have led the path.
platform::HeldFolder OpenFolderToDeleteIn(const std::string& path, bool follow_last_link = true);
// Deletes what the absolute `pattern` names, with the rights LinkRights gives for its folder:
// "<folder>\*.*" empties the folder (files and links go, folders are emptied and go),
// "<folder>\" removes it when empty (RemoveFolderIfEmpty), any other pattern deletes the
// matching entries of its folder. Our own work goes by descriptors in the folder
// OpenFolderToDeleteIn holds (no link as its last name); a user's place is worked on by a child
// holding only that user's rights; a place no one's rights stand for keeps all (logged). Links are
// never followed below the folder. A pattern naming one link (no wildcard, kShortcutExt) removes
// it by RemoveLink.
bool DeleteDirectoryRecursively(const std::u16string& pattern);
// DeleteDirectoryRecursively for a pattern relative to the folder open at `folder` ("sub\*.*",
// "sub\", "name"): each folder on its way is opened from there without following a link, and
// what it names is deleted by descriptors, so nothing outside that folder goes. A pattern that is
// absolute or holds "." or ".." deletes nothing.
bool DeleteDirectoryRecursivelyAt(int folder, const std::u16string& pattern);
// Deletes what the delete-list entry `entry` names. An entry in the older install's folder
// `old_dir` (as GetPreviousInstallDir gives it) is deleted below `old_folder`, the descriptor
// OpenOldInstallDir opened and judged that folder with (DeleteDirectoryRecursivelyAt), never by
// its path again, and not at all when `old_folder` is -1; any other entry as
// DeleteDirectoryRecursively.
void DeleteListEntry(const std::u16string& entry, const std::u16string& old_dir, int old_folder);
bool FindProcessesByName(const std::string& exe_name, std::vector<uint32_t>* process_ids);
// Whether FindProcessesByName finds one of the application's programs running; as root, only
// those KillAppProcesses would end.
bool IsAppRunning();
// Ends the processes FindProcessesByName finds for the application's programs; as root, only
// those whose executable is the installed copy (platform::KillProcessRunning) in the install
// folder or the earlier install's, a file only root can change.
void KillAppProcesses();
// Starts the installed application with `parameters`; empty when it was started, else why not
// (logged as well).
std::string start_run(const std::u16string& parameters);

// ---- Install lists ----

std::vector<std::u16string> GetOldInstallFileList();
uint32_t BuildDeleteList();
std::vector<std::u16string> GetDeleteList();
void AddRegistryValue(const std::u16string& root_name, const std::u16string& key_path,
                      const std::u16string& value_data, const std::u16string& value_name);
uint32_t BuildRegistryList();
std::vector<RegistryItem> GetRegistryList();
// The application's links, in macro form: the uninstaller's (which tells its outcome in a message
// box, "--message-box", as no terminal shows what it prints) and the application's in the menu
// folder, the application's in the menu itself (hidden) and on the desktop.
std::vector<ShortcutItem> GetAppShortcutList();
// Makes the menu folder and the links of GetAppShortcutList; the result is the last link's.
// `written`, when given, gets whether each link was written, in the list's order.
bool CreateAppShortcuts(std::vector<bool>* written = nullptr);
// The desktop entry that registers the URL handler ("$STARTMENU/ovrovoriv-url-handler.desktop").
std::u16string GetUrlHandlerEntryPath();
// The menu folder that holds the application's links ("$STARTMENU/Orvale会议").
std::u16string GetStartMenuFolder();
// Registers the application as the handler of "ovrovoriv:" URLs with the desktop: a hidden
// entry in the menu folder whose Exec hands the URL over as one argument ("--url=%u").
bool ExportUrlProtocolHandler();

// Forgets every process-wide value above (folders, caches, rules, lists), for tests.
void ResetSetupDataForTesting();
