// Registry values, shortcuts, pattern deletion and the application's processes.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "common/utf.h"
#include "platform/confined_tree/confined_tree.h"
#include "platform/desktop_entry/desktop_entry.h"
#include "platform/fsutil/atomic_file.h"
#include "platform/fsutil/folder_names.h"
#include "platform/fsutil/held_folder.h"
#include "platform/fsutil/path_control.h"
#include "platform/fsutil/write_access.h"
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

std::optional<platform::RegistryRoot> RootFromName(const std::u16string& name) {
  if (name == u"HKEY_LOCAL_MACHINE") return platform::RegistryRoot::kLocalMachine;
  if (name == u"HKEY_CURRENT_USER") return platform::RegistryRoot::kCurrentUser;
  if (name == u"HKEY_CLASSES_ROOT") return platform::RegistryRoot::kClassesRoot;
  return std::nullopt;
}

// Windows wildcards over the pattern from `pattern` to `end`: '*' any run, '?' one character.
// Takes no memory, as a child with a user's rights must not.
bool WildcardMatch(const char* pattern, const char* end, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (pattern != end && (*pattern == '?' || *pattern == *name)) {
      ++pattern;
      ++name;
    } else if (pattern != end && *pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (pattern != end && *pattern == '*') ++pattern;
  return pattern == end;
}

// WildcardMatch, where "*.*" also matches names without a dot.
bool MatchesFilePattern(const std::string& pattern, const char* name) {
  const char* begin = pattern.c_str();
  const char* end = begin + pattern.size();
  if (WildcardMatch(begin, end, name)) return true;
  // A trailing ".*" also stands for "no extension at all".
  return pattern.size() >= 2 && end[-2] == '.' && end[-1] == '*' &&
         WildcardMatch(begin, end - 2, name);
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

// Deletes by descriptors in a folder held open, never following a link, with plain system calls
// and no memory taken (the same code serves a child with a user's rights). `logged`: each failure
// but "already gone" is logged, which a child may not do.
class FolderDeleter {
 public:
  // As root (in the process that logs: a child holds a user's rights and may take no memory) each
  // folder is judged before its names are read.
  explicit FolderDeleter(bool logged) : logged_(logged), judged_(logged && geteuid() == 0) {}

  // Removes the name `name` of the folder open at `folder` (`flags` as unlinkat's).
  void Remove(int folder, const char* name, int flags) {
    if (unlinkat(folder, name, flags) == 0 || errno == ENOENT) return;
    ++failures_;
    if (logged_) SETUP_LOG_ERR("cannot delete %s: %s", name, strerror(errno));
  }

  // Empties the folder open at `folder`: files and links are removed, real sub-folders are
  // emptied and removed.
  void Empty(int folder, int depth, const char* shown) {
    if (depth > 64 || !MayReadNamesIn(folder, shown)) return;
    platform::ForEachNameIn(folder, [&](const char* name) {
      struct stat st;
      if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
      if (!S_ISDIR(st.st_mode)) {
        Remove(folder, name, 0);
        return;
      }
      const int sub = openat(folder, name, platform::kFolderOpenFlags);
      if (sub < 0) return;
      Empty(sub, depth + 1, name);
      close(sub);
      Remove(folder, name, AT_REMOVEDIR);
    });
  }

  // Deletes the entries of the folder open at `folder` that the pattern's name part matches.
  void DeleteMatching(int folder, const DeletePattern& pattern, const char* shown) {
    if (!MayReadNamesIn(folder, shown)) return;
    platform::ForEachNameIn(folder, [&](const char* name) {
      if (!MatchesFilePattern(pattern.name_pattern, name)) return;
      struct stat st;
      if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
      if (S_ISLNK(st.st_mode)) {
        // A link to a folder counts as a folder, but is only ever removed, never descended.
        struct stat target;
        const bool to_folder = fstatat(folder, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
        if (!to_folder || !pattern.files_only) Remove(folder, name, 0);
      } else if (!S_ISDIR(st.st_mode)) {
        Remove(folder, name, 0);
      } else if (!pattern.files_only) {
        const int sub = openat(folder, name, platform::kFolderOpenFlags);
        if (sub < 0) return;
        Empty(sub, 0, name);
        close(sub);
        Remove(folder, name, AT_REMOVEDIR);
      }
    });
  }

  int failures() const { return failures_; }

 private:
  // Whether root may read the names of the folder open at `folder` (`shown` in the log): not when
  // another user may make names there (a sticky folder, say), whose names are theirs to delete.
  bool MayReadNamesIn(int folder, const char* shown) {
    if (!judged_) return true;
    struct stat st;
    std::optional<platform::PathControl> others =
        fstat(folder, &st) == 0 ? platform::NameMakersIn(shown, folder, st)
                                : platform::PathControl{shown, std::nullopt, ""};
    if (!others) return true;
    ++failures_;
    SETUP_LOG_ERR("nothing is deleted in %s: %s", shown, others->Describe().c_str());
    return false;
  }

  bool logged_;
  bool judged_;
  int failures_ = 0;
};

// Whether `link` lies right in the desktop folder. Decided on the expansion that makes the links'
// paths, against the desktop read once for the process, so that a link on the desktop cannot
// pass for one elsewhere by a path written another way.
bool IsOnDesktop(const std::string& link) {
  const std::string desktop =
      obase::UTF16ToUTF8(NormalizeSeparators(ExpandPathMacro(u"$DESKTOP/", false)));
  // Links are made from the installer's own texts: one that is not UTF-8 is on no desktop we know.
  const std::optional<std::u16string> text = obase::UTF8ToUTF16(link);
  if (desktop.empty() || !text) return false;
  const std::string path = obase::UTF16ToUTF8(NormalizeSeparators(*text));
  return path.size() > desktop.size() && path.compare(0, desktop.size(), desktop) == 0 &&
         path.find('/', desktop.size()) == std::string::npos;
}

// A pattern that names one link: no wildcard, the links' extension.
bool NamesOneLink(const std::string& pattern) {
  const std::string ext = obase::UTF16ToUTF8(kShortcutExt);
  const std::string name = platform::BaseNameOf(pattern);
  return name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0 &&
         name.find_first_of("*?") == std::string::npos;
}

// What a removal done with a user's rights (or ours) ended with, as a child's status.
constexpr int kRemovedStatus = 0, kAbsentStatus = 1, kKeptStatus = 2;

Removal RemovalOf(int status) {
  if (status == kRemovedStatus) return Removal::kRemoved;
  if (status == kAbsentStatus) return Removal::kAbsent;
  return Removal::kKept;
}

// Removes `path` (absolute) with `rights`, unlinkat's `flags` telling a folder (AT_REMOVEDIR) from
// a link: our own through the folder holding it as walked, a user's in a child holding only those
// rights, no one's not at all (kLeft). `why` gets the reason for a kLeft, the rights for a kKept
// (RightsNote).
Removal RemoveWithRights(const platform::ActingRights& rights, const std::string& path, int flags,
                         std::string* why) {
  if (rights.whose == platform::ActingRights::Whose::kOurs) return RemoveAsWalked(path, flags, why);
  if (rights.whose == platform::ActingRights::Whose::kNobodys) {
    *why = rights.why;
    return Removal::kLeft;
  }
  *why = setup_internal::RightsNote(rights);
  // Plain file calls only, as a child with a user's rights may make.
  return RemovalOf(platform::RunWithRightsForStatus(rights, [&path, flags] {
    if (unlinkat(AT_FDCWD, path.c_str(), flags) == 0) return kRemovedStatus;
    // A folder in a link's place stays (EISDIR), and so does a link in a folder's (ENOTDIR).
    return errno == ENOENT || (errno == ENOTDIR && flags == 0) ? kAbsentStatus : kKeptStatus;
  }));
}

// Logs a removal of `what` at `path` that did not remove it: kKept (`why` a RightsNote), kLeft.
Removal Logged(Removal removal, const char* what, const std::string& path, const std::string& why) {
  if (removal == Removal::kKept) {
    SETUP_LOG_ERR("%s %s cannot be deleted%s", what, path.c_str(), why.c_str());
  } else if (removal == Removal::kLeft) {
    SETUP_LOG_ERR("%s %s is left as it is: %s", what, path.c_str(), why.c_str());
  }
  return removal;
}

}  // namespace

platform::ActingRights LinkRights(const std::string& path) {
  if (IsOnDesktop(path)) {
    return platform::RightsToActAt(path, platform::CurrentKnownFolders()->Desktop().named_by);
  }
  platform::ActingRights rights = platform::RightsToActAt(path, std::nullopt);
  if (rights.whose != platform::ActingRights::Whose::kUsers ||
      platform::CurrentKnownFolders()->scope() != platform::InstallScope::kSystem) {
    return rights;
  }
  platform::ActingRights no_one;
  no_one.whose = platform::ActingRights::Whose::kNobodys;
  no_one.why = rights.why + ", and a system menu entry is root's alone";
  return no_one;
}

namespace setup_internal {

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

}  // namespace setup_internal

std::u16string ReadRegistryString(const std::u16string& root_name, const std::u16string& key_path,
                                  const std::u16string& value_name) {
  auto root = RootFromName(root_name);
  if (!root || *root == platform::RegistryRoot::kClassesRoot) return u"";
  auto value = setup_internal::SetupRegistry().QueryValue(*root, obase::UTF16ToUTF8(key_path),
                                                          obase::UTF16ToUTF8(value_name));
  if (!value || value->type != platform::RegistryValue::Type::kString) return u"";
  // Whole, however long: an install folder longer than a Windows buffer is still this install's.
  // The hives are JSON, UTF-8 throughout: a file that is not is read as no hive at all.
  const std::optional<std::u16string> read = obase::UTF8ToUTF16(value->text);
  if (!read) {
    SETUP_LOG_ERR("registry value %s is not UTF-8: %s", obase::UTF16ToUTF8(value_name).c_str(),
                  common::EscapedBytes(value->text).c_str());
    return u"";
  }
  std::u16string text = *read;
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
    SETUP_LOG_ERR("shortcut %s cannot be written%s", link.c_str(),
                  setup_internal::RightsNote(rights).c_str());
  }
  return ok;
}

Removal RemoveLink(const std::u16string& link_path, std::string* why) {
  const std::string link = obase::UTF16ToUTF8(NormalizeSeparators(link_path));
  if (link.empty() || link[0] != '/') return Removal::kAbsent;
  std::string reason;
  const Removal removal = RemoveWithRights(LinkRights(link), link, 0, &reason);
  if (why && removal == Removal::kLeft) *why = reason;
  return Logged(removal, "link", link, reason);
}

Removal RemoveFolderIfEmpty(const std::u16string& folder_path, std::string* why) {
  std::string folder = obase::UTF16ToUTF8(NormalizeSeparators(folder_path));
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.size() < 2 || folder[0] != '/') return Removal::kAbsent;
  std::string reason;
  const Removal removal = RemoveWithRights(LinkRights(folder), folder, AT_REMOVEDIR, &reason);
  if (why && removal == Removal::kLeft) *why = reason;
  return Logged(removal, "folder", folder, reason);
}

Removal RemoveAsWalked(const std::string& path, int flags, std::string* why) {
  why->clear();
  const platform::HeldFolder parent = OpenFolderToDeleteIn(platform::DirectoryOf(path));
  if (!parent.is_open()) {
    // A walk that ended at a missing name holds no folder: there is nothing there to remove.
    if (parent.control.root_only()) return Removal::kAbsent;
    *why = parent.control.Describe();
    return Removal::kLeft;
  }
  // Without AT_REMOVEDIR a folder stays (EISDIR); with it, a link or file does (ENOTDIR).
  if (unlinkat(parent.folder.get(), platform::BaseNameOf(path).c_str(), flags) == 0)
    return Removal::kRemoved;
  return errno == ENOENT ? Removal::kAbsent : Removal::kKept;
}

platform::HeldFolder OpenFolderToDeleteIn(const std::string& path, bool follow_last_link) {
  platform::FolderWalk walk;
  walk.follow_last_link = follow_last_link;
  return platform::WalkToActIn(path, walk);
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
    // The folder itself ("<folder>/"): the pattern's own text up to its last '/'.
    const std::u16string normalized = NormalizeSeparators(pattern_text);
    RemoveFolderIfEmpty(normalized.substr(0, normalized.rfind(u'/')));
    return true;
  }
  const std::string folder = parsed.folder.empty() ? "/" : parsed.folder;
  const platform::ActingRights rights = LinkRights(folder);
  if (rights.whose == platform::ActingRights::Whose::kNobodys) {
    SETUP_LOG_ERR("nothing is deleted in %s: %s", folder.c_str(), rights.why.c_str());
    return true;
  }
  if (rights.whose == platform::ActingRights::Whose::kOurs) {
    // In the folder held by the walk, which, as root, stops at a place another user can change:
    // nothing goes where that user could have led the path. A link as its last name is not
    // followed.
    const platform::HeldFolder held = OpenFolderToDeleteIn(folder, /*follow_last_link=*/false);
    if (held.is_open()) {
      FolderDeleter(/*logged=*/true).DeleteMatching(held.folder.get(), parsed, folder.c_str());
    } else if (!held.control.root_only()) {
      SETUP_LOG_ERR("nothing is deleted in %s: %s", folder.c_str(),
                    held.control.Describe().c_str());
    }
    return true;
  }
  // Another user's place with that user's rights alone, by the same descriptor-held deletes.
  const int status = platform::RunWithRightsForStatus(rights, [&folder, &parsed] {
    const int held = open(folder.c_str(), platform::kFolderOpenFlags);
    if (held < 0) return errno == ENOENT ? 0 : 1;
    FolderDeleter deleter(/*logged=*/false);
    deleter.DeleteMatching(held, parsed, "");
    close(held);
    return deleter.failures() == 0 ? 0 : 1;
  });
  if (status != 0) {
    SETUP_LOG_ERR("%s in %s is not all deleted%s", parsed.name_pattern.c_str(), folder.c_str(),
                  setup_internal::RightsNote(rights).c_str());
  }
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
  FolderDeleter deleter(/*logged=*/true);
  if (!parsed.name_pattern.empty()) {
    deleter.DeleteMatching(held.folder.get(), parsed, parsed.folder.c_str());
  } else if (held.parent.is_valid()) {
    // "sub/": the folder itself, when empty, through the folder holding it.
    deleter.Remove(held.parent.get(), held.name.c_str(), AT_REMOVEDIR);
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

namespace {

// The application's programs as installed, in the install folder once it is chosen and in the
// one GetDefaultInstallDir names (the earlier install's, else the default): only those only root
// can change, since a file another user can change there is that user's copy, not the install's.
std::vector<platform::FileIdentity> InstalledPrograms() {
  std::vector<platform::FileIdentity> programs;
  for (const std::u16string& folder : {GetInstallDir(), GetDefaultInstallDir()}) {
    if (folder.empty()) continue;
    for (const char* name : {kAppExeName, kAppClientExeName, kAppHostExeName}) {
      const std::string path = obase::UTF16ToUTF8(NormalizeDirPath(folder)) + name;
      struct stat program;
      if (platform::OnlyRootCanChange(path) && stat(path.c_str(), &program) == 0 &&
          S_ISREG(program.st_mode))
        programs.push_back({program.st_dev, program.st_ino});
    }
  }
  return programs;
}

}  // namespace

bool IsAppRunning() {
  // Root sees every user's processes: it asks about only what KillAppProcesses would end, the
  // installed copy, not another user's own copy that is neither ended nor in the install's way.
  const bool root = geteuid() == 0;
  std::optional<std::vector<platform::FileIdentity>> installed;
  for (const char* name : {kAppExeName, kAppHostExeName, kAppClientExeName}) {
    std::vector<uint32_t> ids;
    if (!FindProcessesByName(name, &ids)) continue;
    if (!root) return true;
    if (!installed) installed = InstalledPrograms();
    for (uint32_t id : ids) {
      if (platform::ProcessRuns(static_cast<pid_t>(id), *installed)) return true;
    }
  }
  return false;
}

void KillAppProcesses() {
  // Root's signal reaches every user's processes: it ends only those that run the installed
  // copy, never another user's own copy however it is named.
  const bool root = geteuid() == 0;
  const std::vector<platform::FileIdentity> installed =
      root ? InstalledPrograms() : std::vector<platform::FileIdentity>();
  std::vector<uint32_t> ids;
  for (const char* name : {kAppExeName, kAppClientExeName, kAppHostExeName}) {
    if (!FindProcessesByName(name, &ids)) continue;
    for (uint32_t id : ids) {
      const pid_t pid = static_cast<pid_t>(id);
      if (root) {
        platform::KillProcessRunning(pid, installed);
      } else {
        platform::KillProcess(pid);
      }
    }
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
