/*
 * Keeps the installer's process-wide data in one state object behind one mutex: install folders,
 * cached special folders, the OS name and the archive mapping rules. MapArchivePath picks the
 * first matching rule, tests its condition through OsNameContains and hands the destination to
 * ExpandPathMacro, which asks FolderOf for the folder behind the macro. The mutex is not
 * recursive, so code holding it must not call another function that locks it. SetInstallDir has to
 * run before "$INSTDIR/" is expanded, and GetPreviousInstallDir before "$PREINSTDIR/": until then
 * those macros have no folder behind them.
 */
#include "setup/main/setup_data.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/utf.h"
#include "platform/fsutil/atomic_file.h"
#include "platform/fsutil/path_control.h"
#include "platform/known_folders/known_folders.h"
#include "setup/main/setup_data_state.h"
#include "setup/main/setup_log.h"
#include "setup_base/files/path_util.h"
#include "setup_base/strings/string_util.h"
#include "setup_base/strings/utf_string_conversions.h"

using setup_internal::State;

namespace setup_internal {

// A function-local static is built once even when threads race for it. The reference comes back
// unlocked; callers take its mutex themselves.
SetupDataState& State() {
  static SetupDataState* state = new SetupDataState;  // lives as long as the process
  return *state;
}

platform::RegistryStore SetupRegistry() {
  return platform::RegistryStore(
      platform::DefaultRegistryLocation(*platform::CurrentKnownFolders()));
}

}  // namespace setup_internal

namespace {

enum class MacroFolder {
  kInstallDir,
  kPreviousInstallDir,
  kSystem,
  kProgramFiles,
  kStartMenu,
  kDesktop,
  kPersonal,
  kLocalAppData,
};

// `name` includes the closing "/", so the folder put in its place has to end with "/" too: nothing
// adds a separator later.
struct PathMacro {
  const char16_t* name;
  MacroFolder folder;
};

// Tried in this order; the first that matches is the only one expanded.
constexpr PathMacro kInstallPathMacros[] = {
    {u"$INSTDIR/", MacroFolder::kInstallDir},
    {u"$PREINSTDIR/", MacroFolder::kPreviousInstallDir},
    {u"$SYSDIR/", MacroFolder::kSystem},
    {u"$PROGRAMFILES/", MacroFolder::kProgramFiles},
    {u"$STARTMENU/", MacroFolder::kStartMenu},
    {u"$DESKTOP/", MacroFolder::kDesktop},
    {u"$QUICKLAUNCH/", MacroFolder::kDesktop},
    {u"$PERSONAL/", MacroFolder::kPersonal},
    {u"$LOCALAPPDATA/", MacroFolder::kLocalAppData},
};

// A special folder followed by "/", read once per process; empty when it is unknown or not UTF-8,
// which the programs refuse before they start (KnownFolders::Problem): a path below it is then
// none, never one below "/".
std::u16string SpecialFolder(platform::KnownFolder folder) {
  auto& state = State();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = state.special_folders.find(static_cast<int>(folder));
    if (it != state.special_folders.end()) return it->second;
  }
  const std::string path = platform::CurrentKnownFolders()->Get(folder);
  const std::optional<std::u16string> text = obase::UTF8ToUTF16(path);
  const std::u16string value = path.empty() || !text ? u"" : *text + u"/";
  if (value.empty()) {
    const std::string why = path.empty() ? "unknown" : "not UTF-8: " + common::EscapedBytes(path);
    SETUP_LOG_ERR("known folder %d is %s", static_cast<int>(folder), why.c_str());
  }
  // The lookup above ran unlocked, so another thread may have stored the folder meanwhile; emplace
  // keeps the first entry and both return the same text. An empty value is stored too, so a folder
  // that failed is not looked up again.
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.special_folders.emplace(static_cast<int>(folder), value).first->second;
}

std::u16string FolderOf(MacroFolder folder) {
  switch (folder) {
    case MacroFolder::kInstallDir:
      return GetInstallDir();
    // Reads only what GetPreviousInstallDir has cached, without asking the registry itself.
    case MacroFolder::kPreviousInstallDir: {
      std::lock_guard<std::mutex> lock(State().mutex);
      return State().previous_install_dir;
    }
    case MacroFolder::kSystem:
      return SpecialFolder(platform::KnownFolder::kSystem);
    case MacroFolder::kProgramFiles:
      return SpecialFolder(platform::KnownFolder::kProgramFiles);
    case MacroFolder::kStartMenu:
      return SpecialFolder(platform::KnownFolder::kCommonPrograms);
    case MacroFolder::kDesktop:
      return SpecialFolder(platform::KnownFolder::kCommonDesktop);
    case MacroFolder::kPersonal:
      return SpecialFolder(platform::KnownFolder::kPersonal);
    case MacroFolder::kLocalAppData:
      return SpecialFolder(platform::KnownFolder::kLocalAppData);
  }
  return u"";
}

// Replaces one code unit by one, so the length stays the same and a match on lowered text gives
// offsets that fit the original, as MapArchivePath needs.
std::u16string AsciiLower(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

}  // namespace

std::u16string ExpandPathMacro(const std::u16string& path, bool anywhere) {
  for (const PathMacro& macro : kInstallPathMacros) {
    std::u16string name = macro.name;
    // With `anywhere` the table's order decides, not the position in the text: the first macro
    // found is replaced throughout, and a different one beside it stays unexpanded.
    bool matches = anywhere ? path.find(name) != std::u16string::npos
                            : path.compare(0, name.size(), name) == 0;
    if (!matches) continue;
    std::u16string folder = FolderOf(macro.folder);
    // A path below a folder that is not known is none: never one below "/" or the current folder.
    if (folder.empty()) return u"";
    std::u16string result;
    if (anywhere) {
      result = path;
      obase::ReplaceAll(&result, name, folder);
    } else {
      // With "/apps/" as the program folder, "$PROGRAMFILES/Orvale\VOK_ROVORIV\" becomes
      // "/apps/Orvale\VOK_ROVORIV\" here and "/apps/Orvale/VOK_ROVORIV/" after the loop below.
      result = folder + path.substr(name.size());
    }
    for (char16_t& c : result) {
      if (c == u'\\') c = u'/';
    }
    return result;
  }
  return path;
}

std::u16string NormalizeSeparators(const std::u16string& path) {
  std::u16string result;
  result.reserve(path.size());
  for (char16_t c : path) {
    // Converting before the test for a run lets mixed separators collapse as well: "a\/b" becomes
    // "a/b".
    if (c == u'\\') c = u'/';
    if (c == u'/' && !result.empty() && result.back() == u'/') continue;
    result.push_back(c);
  }
  return result;
}

std::u16string NormalizeDirPath(const std::u16string& path) {
  // Without this an empty path would come out as "/", the root folder. Otherwise the added slashes
  // merge with those already there: "/a", "/a/" and "/a\" all give "/a/".
  if (path.empty()) return path;
  return NormalizeSeparators(path + u"//");
}

// `dir` is stored as given and must end with "/", because MapArchivePath and the macro expansion
// append names to it directly.
void SetInstallDir(const std::u16string& dir) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().install_dir = dir;
}

std::u16string GetInstallDir() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().install_dir;
}

std::u16string GetPreviousInstallDir() {
  auto& state = State();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.previous_install_dir.empty()) return state.previous_install_dir;
  }
  std::u16string recorded =
      ReadRegistryString(u"HKEY_LOCAL_MACHINE", u"Software\\Orvale\\VOK_ROVORIV", u"install_dir");
  // The registry was read unlocked, so a folder another thread stored meanwhile is kept. An empty
  // answer is not remembered: the next call reads the registry again.
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!recorded.empty() && state.previous_install_dir.empty()) {
    state.previous_install_dir = NormalizeDirPath(recorded);
  }
  return state.previous_install_dir;
}

std::u16string GetDefaultInstallDir() {
  std::u16string previous = GetPreviousInstallDir();
  if (!previous.empty()) return previous;
  return ExpandPathMacro(u"$PROGRAMFILES/Orvale\\VOK_ROVORIV\\", false);
}

// The suffix's leading "/" demands a whole folder name: "/opt/vok_rovoriv/" passes,
// "/opt/MyVOK_ROVORIV/" does not. The size test comes first so that the subtraction cannot wrap on
// a short path.
bool HasInstallDirName(const std::u16string& dir) {
  const std::u16string suffix = std::u16string(u"/") + kInstallDirSuffix + u"/";
  return dir.size() > suffix.size() &&
         AsciiLower(dir.substr(dir.size() - suffix.size())) == AsciiLower(suffix);
}

platform::HeldFolder OpenOldInstallDir(const std::u16string& dir) {
  platform::HeldFolder refused;
  refused.error = EINVAL;
  if (dir.empty() || dir[0] != u'/' || !HasInstallDirName(dir)) return refused;
  // A link could lead anywhere. Root deletes in no folder another user can change: that user
  // could swap a folder in it for a link to one of root's between our look and the delete.
  // Its last name is no link, so the folder walked has the name the path gives it.
  return OpenFolderToDeleteIn(obase::UTF16ToUTF8(dir), /*follow_last_link=*/false);
}

// Compares open descriptors, not paths, so a rename in between does not matter. Inode numbers are
// unique only within one device, hence both fields. Two folders that are not open do not count as
// the same.
bool IsSameFolder(const platform::HeldFolder& a, const platform::HeldFolder& b) {
  struct stat first, second;
  return a.is_open() && b.is_open() && fstat(a.folder.get(), &first) == 0 &&
         fstat(b.folder.get(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Versions 4 and 5 come from the table and return without an architecture suffix; later ones can
// get it. Version 6.1 with product_type 1 and architecture 9 gives "Windows 7 64-bit"; with
// another product_type it is "Windows Server 2008 R2 64-bit".
std::u16string GetOsName(const OsVersionInfo& info) {
  std::u16string name = u"Unknow";
  if (info.platform_id != kPlatformWin32Nt) return name;
  const bool workstation = info.product_type == 1;
  if (info.major == 4 || info.major == 5) {
    struct Row {
      uint32_t major, minor;
      const char16_t* name;
    } rows[] = {
        {4, 0, u"Microsoft Windows NT 4.0"},
        {4, 10, u"Microsoft Windows 98"},
        {4, 90, u"Microsoft Windows Me"},
        {5, 0, u"Windows 2000"},
        {5, 1, u"Windows XP"},
        {5, 2, u"Windows Server 2003"},
    };
    for (const Row& row : rows) {
      if (row.major == info.major && row.minor == info.minor) return row.name;
    }
    return name;
  }
  if (info.major < 4) return name;
  if (info.major == 6 && info.minor == 0) {
    name = workstation ? u"Windows Vista" : u"Windows Server 2008";
  } else if (info.major == 6 && info.minor == 1) {
    name = workstation ? u"Windows 7" : u"Windows Server 2008 R2";
  }
  if (info.architecture == 0) name += u" 32-bit";
  if (info.architecture == 9) name += u" 64-bit";
  return name;
}

std::u16string GetOsName() {
  // Not an NT system: the version record carries no NT platform id.
  return GetOsName(OsVersionInfo{});
}

bool OsNameContains(const std::u16string& text) {
  auto& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // GetOsName runs with the mutex held, so it must not lock the state itself.
  if (!state.os_name_known) {
    state.os_name = GetOsName();
    state.os_name_known = true;
  }
  return state.os_name.find(text) != std::u16string::npos;
}

// The order of calls matters, as the first matching rule wins. Rules added before the first
// MapArchivePath call replace its default "release/" rule; later ones stand behind it.
void AddMappingRule(const std::u16string& source, const std::u16string& destination,
                    const std::u16string& condition) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().rules.push_back({source, destination, condition});
}

// A source without a closing "/" matches at a name boundary only: "bin" takes "bin" and "bin/x"
// but not "binary". "release/" takes what lies below it, not the bare entry "release". An empty
// source matches nothing.
bool MatchMappingRule(const std::u16string& entry, const std::u16string& source) {
  std::u16string e = AsciiLower(entry);
  std::u16string s = AsciiLower(source);
  if (s.empty()) return false;
  if (s.back() == u'/') return e.compare(0, s.size(), s) == 0;
  return e == s || e.compare(0, s.size() + 1, s + u"/") == 0;
}

std::u16string MapArchivePath(const std::u16string& entry_name) {
  if (entry_name.empty()) return u"";
  std::u16string name = NormalizeSeparators(entry_name);
  std::vector<MappingRule> rules;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    if (State().rules.empty()) State().rules.push_back({u"release/", u"$INSTDIR/", u""});
    // Works on a copy, because OsNameContains and ExpandPathMacro below lock the same mutex.
    rules = State().rules;
  }
  for (const MappingRule& rule : rules) {
    if (!MatchMappingRule(name, rule.source)) continue;
    // A matching rule whose condition fails ends the search: the entry is skipped, and no later
    // rule gets a chance at it.
    if (!rule.condition.empty() && !OsNameContains(rule.condition)) return u"";
    if (rule.destination.empty()) return u"";
    // Cut from the original name to keep its letter case: source "docs" and entry "Docs/Read.txt"
    // leave "/Read.txt", then "Read.txt".
    std::u16string remainder = name.substr(std::min(rule.source.size(), name.size()));
    if (!remainder.empty() && remainder[0] == u'/') remainder.erase(0, 1);
    // The entry is the source itself, so its last name is used: "a/b.txt" mapped to "$INSTDIR/"
    // lands as "b.txt" there.
    if (remainder.empty()) {
      size_t slash = rule.source.rfind(u'/');
      remainder = slash == std::u16string::npos ? rule.source : rule.source.substr(slash + 1);
    }
    std::u16string folder = ExpandPathMacro(rule.destination, false);
    if (!folder.empty() && folder.back() == u'/') return folder + remainder;
    return folder;
  }
  return GetInstallDir() + name;
}

void ResetSetupDataForTesting() {
  auto& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.install_dir.clear();
  state.previous_install_dir.clear();
  state.os_name.clear();
  // Must be cleared along with the name; left set, OsNameContains would search the emptied text.
  state.os_name_known = false;
  state.special_folders.clear();
  state.rules.clear();
  state.delete_list.clear();
  state.registry_list.clear();
}
