// Registry values, shortcuts, pattern deletion and the application's processes.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "common/scoped_fd.h"
#include "platform/confined_tree/confined_tree.h"
#include "platform/desktop_entry/desktop_entry.h"
#include "platform/fsutil/atomic_file.h"
#include "platform/fsutil/held_folder.h"
#include "platform/fsutil/path_control.h"
#include "platform/known_folders/known_folders.h"
#include "platform/processes/processes.h"
#include "platform/registry/registry_store.h"
#include "setup/main/setup_data.h"
#include "setup/main/setup_data_state.h"
#include "setup/main/setup_log.h"
#include "setup_base/strings/string_util.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "setup_base/util/cmd_line_args.h"

namespace {

// A REG_SZ read goes into 520 bytes: 259 characters and the terminator.
constexpr size_t kRegistryReadLimit = 259;

std::optional<platform::RegistryRoot> RootFromName(const std::u16string& name) {
  if (name == u"HKEY_LOCAL_MACHINE") return platform::RegistryRoot::kLocalMachine;
  if (name == u"HKEY_CURRENT_USER") return platform::RegistryRoot::kCurrentUser;
  if (name == u"HKEY_CLASSES_ROOT") return platform::RegistryRoot::kClassesRoot;
  return std::nullopt;
}

// Windows wildcards: '*' any run, '?' one character; "*.*" also matches names without a dot.
bool WildcardMatch(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool MatchesFilePattern(const std::string& pattern, const std::string& name) {
  if (WildcardMatch(pattern.c_str(), name.c_str())) return true;
  // A trailing ".*" also stands for "no extension at all".
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0) {
    return WildcardMatch(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
  }
  return false;
}

// Removes one name of a folder; a failure other than "already gone" is logged.
void RemoveLogged(int dir_fd, const std::string& name, int flags) {
  if (unlinkat(dir_fd, name.c_str(), flags) == 0 || errno == ENOENT) return;
  SETUP_LOG_ERR("cannot delete %s: %s", name.c_str(), strerror(errno));
}

std::vector<std::string> ListNames(int dir_fd) {
  std::vector<std::string> names;
  int list_fd = dup(dir_fd);
  if (list_fd < 0) return names;
  DIR* dir = fdopendir(list_fd);
  if (!dir) {
    close(list_fd);
    return names;
  }
  // A copy of the descriptor shares its place in the folder: from the start each time it is
  // listed again.
  rewinddir(dir);
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// Empties a directory: files and links are removed, real sub-directories are emptied and
// removed. Links are never followed.
void EmptyDirectoryAt(int dir_fd, int depth) {
  if (depth > 64) return;
  for (const std::string& name : ListNames(dir_fd)) {
    struct stat st;
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      RemoveLogged(dir_fd, name, 0);
      continue;
    }
    int sub = openat(dir_fd, name.c_str(), platform::kFolderOpenFlags);
    if (sub < 0) continue;
    EmptyDirectoryAt(sub, depth + 1);
    close(sub);
    RemoveLogged(dir_fd, name, AT_REMOVEDIR);
  }
}

// A deletion pattern split at its last '/': "<folder>/<name pattern>".
struct DeletePattern {
  std::string folder;        // "" for a pattern without a folder, or in "/"
  std::string name_pattern;  // empty: the folder itself, when empty
  bool files_only = false;   // "<folder>/*": the files and links, no folder
};

DeletePattern ParsePattern(std::string pattern) {
  DeletePattern parsed;
  if (pattern == "*" ||
      (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, "/*") == 0)) {
    pattern += ".*";
    parsed.files_only = true;
  }
  const size_t slash = pattern.rfind('/');
  if (slash == std::string::npos) {
    parsed.name_pattern = pattern;
  } else {
    parsed.folder = pattern.substr(0, slash);
    parsed.name_pattern = pattern.substr(slash + 1);
  }
  return parsed;
}

// Deletes the entries of the folder open at `dir_fd` that the pattern's name part matches.
void DeleteMatchingIn(int dir_fd, const DeletePattern& pattern) {
  for (const std::string& name : ListNames(dir_fd)) {
    if (!MatchesFilePattern(pattern.name_pattern, name)) continue;
    struct stat st;
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      // A link to a folder counts as a folder, but is only ever removed, never descended.
      struct stat target;
      bool to_folder = fstatat(dir_fd, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
      if (!to_folder || !pattern.files_only) RemoveLogged(dir_fd, name, 0);
    } else if (!S_ISDIR(st.st_mode)) {
      RemoveLogged(dir_fd, name, 0);
    } else if (!pattern.files_only) {
      common::ScopedFd sub(openat(dir_fd, name.c_str(), platform::kFolderOpenFlags));
      if (!sub.is_valid()) continue;
      EmptyDirectoryAt(sub.get(), 0);
      RemoveLogged(dir_fd, name, AT_REMOVEDIR);
    }
  }
}

// Whether `link` lies right in the desktop folder. Decided on the expansion that makes the links'
// paths, against the desktop read once for the process, so that a link on the desktop cannot
// pass for one elsewhere by a path written another way.
bool IsOnDesktop(const std::string& link) {
  const std::string desktop =
      obase::UTF16ToUTF8(NormalizeSeparators(ExpandPathMacro(u"$DESKTOP/", false)));
  const std::string path = obase::UTF16ToUTF8(NormalizeSeparators(obase::UTF8ToUTF16(link)));
  return path.size() > desktop.size() && path.compare(0, desktop.size(), desktop) == 0 &&
         path.find('/', desktop.size()) == std::string::npos;
}

// The rights a link is written and removed with: one decision for every link (RightsToActAt), so
// that a root install writes and deletes a link only with the rights of the user who named its
// folder (the desktop's) or can change its place.
platform::ActingRights LinkRights(const std::string& link) {
  std::optional<uid_t> named_by;
  if (IsOnDesktop(link)) named_by = platform::CurrentKnownFolders()->Desktop().named_by;
  return platform::RightsToActAt(link, named_by);
}

// " with the rights of <user>" or ": <why no one may>", for a log line on a link left undone.
std::string RightsNote(const platform::ActingRights& rights) {
  switch (rights.whose) {
    case platform::ActingRights::Whose::kOurs:
      break;
    case platform::ActingRights::Whose::kUsers:
      return " with the rights of " + platform::DescribeOwner(rights.user.uid);
    case platform::ActingRights::Whose::kNobodys:
      return ": " + rights.why;
  }
  return "";
}

// A pattern that names one link: no wildcard, the links' extension.
bool NamesOneLink(const std::string& pattern) {
  const std::string ext = obase::UTF16ToUTF8(kShortcutExt);
  const std::string name = platform::BaseNameOf(pattern);
  return name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0 &&
         name.find_first_of("*?") == std::string::npos;
}

}  // namespace

std::u16string ReadRegistryString(const std::u16string& root_name, const std::u16string& key_path,
                                  const std::u16string& value_name) {
  auto root = RootFromName(root_name);
  if (!root || *root == platform::RegistryRoot::kClassesRoot) return u"";
  auto value = setup_internal::SetupRegistry().QueryValue(*root, obase::UTF16ToUTF8(key_path),
                                                          obase::UTF16ToUTF8(value_name));
  if (!value || value->type != platform::RegistryValue::Type::kString) return u"";
  std::u16string text = obase::UTF8ToUTF16(value->text);
  if (text.size() > kRegistryReadLimit) return u"";
  size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  return text;
}

bool WriteRegistryItem(const RegistryItem& item) { return WriteRegistryItems({item})[0]; }

std::vector<bool> WriteRegistryItems(const std::vector<RegistryItem>& items) {
  std::vector<bool> written(items.size(), false);
  platform::RegistryStore store = setup_internal::SetupRegistry();
  std::vector<platform::RegistryValueWrite> writes;
  std::vector<size_t> item_of_write;
  for (size_t i = 0; i < items.size(); ++i) {
    const RegistryItem& item = items[i];
    if (item.root_name.empty() || item.key_path.empty()) continue;
    auto root = RootFromName(item.root_name);
    if (!root) continue;
    std::string key = obase::UTF16ToUTF8(item.key_path);
    if (item.remove) {
      // Removal (never built by the installer's lists): the listed values, or the key itself.
      if (item.values.empty()) {
        written[i] = store.DeleteKey(*root, key);
        continue;
      }
      for (const auto& [data, name] : item.values)
        store.DeleteValue(*root, key, obase::UTF16ToUTF8(name));
      written[i] = true;
      continue;
    }
    for (const auto& [data, name] : item.values) {
      writes.push_back({*root, key, obase::UTF16ToUTF8(name),
                        platform::RegistryValue::String(obase::UTF16ToUTF8(data))});
      item_of_write.push_back(i);
    }
  }
  // One rewrite of each hive for all the items, not one per key and value.
  const std::vector<bool> applied = store.SetValues(writes);
  for (size_t w = 0; w < writes.size(); ++w) {
    const size_t i = item_of_write[w];
    if (applied[w]) {
      written[i] = true;  // the key is there; a value that failed is logged, as on Windows
    } else {
      SETUP_LOG_ERR("registry value %s of %s\\%s cannot be written", writes[w].value_name.c_str(),
                    obase::UTF16ToUTF8(items[i].root_name).c_str(), writes[w].key_path.c_str());
    }
  }
  return written;
}

std::u16string IconFileOf(const std::u16string& icon_path) {
  static constexpr char16_t kProgramExt[] = u".exe";
  const size_t ext = std::char_traits<char16_t>::length(kProgramExt);
  if (icon_path.size() <= ext ||
      !obase::EqualsIgnoringAsciiCase(icon_path.substr(icon_path.size() - ext), kProgramExt))
    return icon_path;
  const std::u16string picture = icon_path.substr(0, icon_path.size() - ext) + u".png";
  struct stat info;
  return stat(obase::UTF16ToUTF8(picture).c_str(), &info) == 0 && S_ISREG(info.st_mode)
             ? picture
             : std::u16string();
}

bool CreateShortcut(const ShortcutItem& item) {
  std::string target = obase::UTF16ToUTF8(item.target);
  std::string link = obase::UTF16ToUTF8(item.link_path);
  if (target.empty() || link.empty()) return false;
  platform::DesktopEntry entry;
  entry.program = target;
  size_t separator = target.find_last_of("\\/");
  if (separator != std::string::npos) entry.working_dir = target.substr(0, separator);
  entry.icon = obase::UTF16ToUTF8(IconFileOf(item.icon_path));
  entry.no_display = item.hidden;
  for (const std::u16string& argument : item.arguments)
    entry.arguments.push_back(obase::UTF16ToUTF8(argument));
  entry.name = platform::BaseNameOf(link);
  const std::string ext = obase::UTF16ToUTF8(kShortcutExt);
  if (entry.name.size() > ext.size() &&
      entry.name.compare(entry.name.size() - ext.size(), ext.size(), ext) == 0) {
    entry.name.resize(entry.name.size() - ext.size());
  }
  // A desktop may be missing on a fresh account, and only launches links marked executable.
  const bool on_desktop = IsOnDesktop(link);
  platform::DesktopEntryFileOptions options;
  options.executable = on_desktop;
  const platform::ActingRights rights = LinkRights(link);
  const bool ok = platform::WriteDesktopEntryWithRights(rights, {link, entry, options},
                                                        /*make_folders=*/on_desktop);
  if (!ok) {
    SETUP_LOG_ERR("shortcut %s cannot be written%s", link.c_str(), RightsNote(rights).c_str());
  }
  return ok;
}

LinkRemoval RemoveLink(const std::u16string& link_path) {
  const std::string link = obase::UTF16ToUTF8(NormalizeSeparators(link_path));
  if (link.empty() || link[0] != '/') return LinkRemoval::kAbsent;
  const platform::ActingRights rights = LinkRights(link);
  // Plain file calls only, as a child with a user's rights may make; unlink never takes a folder.
  constexpr int kRemoved = 0, kAbsent = 1;
  const int status = platform::RunWithRightsForStatus(rights, [&link] {
    if (unlink(link.c_str()) == 0) return kRemoved;
    return errno == ENOENT || errno == ENOTDIR ? kAbsent : 2;
  });
  if (status == kRemoved) return LinkRemoval::kRemoved;
  if (status == kAbsent) return LinkRemoval::kAbsent;
  SETUP_LOG_ERR("link %s cannot be deleted%s", link.c_str(), RightsNote(rights).c_str());
  return LinkRemoval::kKept;
}

bool DeleteDirectoryRecursively(const std::u16string& pattern_text) {
  std::string pattern = obase::UTF16ToUTF8(NormalizeSeparators(pattern_text));
  // Only absolute patterns: a relative one would depend on the current folder.
  if (pattern.empty() || pattern[0] != '/') return true;
  // A link of ours goes as it came: alone, with the rights it is written with, and never a folder
  // of its name, which is not ours.
  if (NamesOneLink(pattern)) {
    RemoveLink(pattern_text);
    return true;
  }
  const DeletePattern parsed = ParsePattern(pattern);
  if (parsed.name_pattern.empty()) {
    // A link is not a directory, so it is never removed this way.
    const std::string folder = parsed.folder.empty() ? "/" : parsed.folder;
    if (rmdir(folder.c_str()) != 0 && errno != ENOENT) {
      SETUP_LOG_ERR("cannot delete %s: %s", folder.c_str(), strerror(errno));
    }
    return true;
  }
  const std::string folder_path = parsed.folder.empty() ? "/" : parsed.folder;
  common::ScopedFd folder(open(folder_path.c_str(), platform::kFolderOpenFlags));
  if (folder.is_valid()) DeleteMatchingIn(folder.get(), parsed);
  return true;
}

bool DeleteDirectoryRecursivelyAt(int base, const std::u16string& pattern_text) {
  const std::string pattern = obase::UTF16ToUTF8(NormalizeSeparators(pattern_text));
  if (pattern.empty() || pattern[0] == '/') return true;
  const DeletePattern parsed = ParsePattern(pattern);
  if (!parsed.folder.empty() && !platform::ConfinedTree::IsConfinedPath(parsed.folder)) return true;
  // Below the held folder no link is followed, on the way or as the last name.
  platform::FolderWalk below;
  below.judge = false;
  const platform::HeldFolder held = platform::WalkBelow(base, parsed.folder, below);
  if (!held.is_open()) return true;
  if (!parsed.name_pattern.empty()) {
    DeleteMatchingIn(held.folder.get(), parsed);
  } else if (held.parent.is_valid()) {
    // "sub/": the folder itself, when empty, through the folder holding it.
    RemoveLogged(held.parent.get(), held.name, AT_REMOVEDIR);
  }
  return true;
}

void DeleteListEntry(const std::u16string& entry, const std::u16string& old_dir, int old_folder) {
  const std::u16string path = NormalizeSeparators(entry);
  if (!old_dir.empty() && path.size() > old_dir.size() &&
      path.compare(0, old_dir.size(), old_dir) == 0) {
    if (old_folder >= 0) DeleteDirectoryRecursivelyAt(old_folder, path.substr(old_dir.size()));
    return;
  }
  DeleteDirectoryRecursively(entry);
}

bool FindProcessesByName(const std::string& exe_name, std::vector<uint32_t>* process_ids) {
  std::string signature = "orvale/vok_rovoriv/" + exe_name;
  for (char& c : signature) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  bool found = false;
  for (const platform::ProcessEntry& process : platform::ListProcesses()) {
    if (platform::BaseNameOf(process.executable) != exe_name) continue;
    std::string path = process.executable;
    for (char& c : path) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (path.find(signature) == std::string::npos) continue;
    found = true;
    process_ids->push_back(static_cast<uint32_t>(process.pid));
  }
  return found;
}

bool IsAppRunning() {
  std::vector<uint32_t> scratch;
  bool running = FindProcessesByName(kAppExeName, &scratch);
  running = FindProcessesByName(kAppHostExeName, &scratch) || running;
  running = FindProcessesByName(kAppClientExeName, &scratch) || running;
  return running;
}

void KillAppProcesses() {
  std::vector<uint32_t> ids;
  for (const char* name : {kAppExeName, kAppClientExeName, kAppHostExeName}) {
    if (!FindProcessesByName(name, &ids)) continue;
    for (uint32_t id : ids) platform::KillProcess(static_cast<pid_t>(id));
  }
}

std::string start_run(const std::u16string& parameters) {
  std::u16string program = ExpandPathMacro(u"$INSTDIR/OrvaleRovoriv.exe", false);
  std::vector<std::string> args;
  obase::CmdLineArgs split(parameters.c_str());
  for (const char16_t* arg : split) args.push_back(obase::UTF16ToUTF8(arg));
  std::string program8 = obase::UTF16ToUTF8(program);
  std::string parameters8 = obase::UTF16ToUTF8(parameters);
  std::optional<uid_t> desktop_uid;
  if (auto user = platform::CurrentKnownFolders()->InvokingUser()) desktop_uid = user->uid;
  platform::LaunchOutcome outcome = platform::LaunchAsDesktopUser(program8, args, desktop_uid);
  switch (outcome.mode) {
    case platform::LaunchMode::kStartedAsDesktopUser:
      SETUP_LOG_APP("start_run CreateLowIntegrityProcess %s, %s", program8.c_str(),
                    parameters8.c_str());
      return "";
    case platform::LaunchMode::kStartedPlainly:
      SETUP_LOG_APP("start_run %s, %s", program8.c_str(), parameters8.c_str());
      return "";
    case platform::LaunchMode::kNoDesktopUser:
      SETUP_LOG_ERR("start_run %s, %s not started: no desktop user to start it as",
                    program8.c_str(), parameters8.c_str());
      return "no desktop user to start it as";
    case platform::LaunchMode::kFailed:
      SETUP_LOG_ERR("start_run %s, %s failed %d", program8.c_str(), parameters8.c_str(),
                    outcome.code);
      return "its start failed with code " + std::to_string(outcome.code);
  }
  return "";
}
