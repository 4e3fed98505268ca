#include "platform/desktop_entry/desktop_entry.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/file_write.h"
#include "common/scoped_fd.h"
#include "platform/fsutil/atomic_file.h"
#include "platform/fsutil/held_folder.h"

namespace platform {
namespace {

bool IsDirectory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the missing ones of `folders` (each one's parent comes before it), as MakeDirectories.
void MakeMissingFolders(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (!IsDirectory(folder.c_str())) mkdir(folder.c_str(), 0755);
  }
}

// `folder` (absolute) and every folder above it but "/", each one's parent before it.
std::vector<std::string> FoldersDownTo(const std::string& folder) {
  std::vector<std::string> folders;
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    folders.push_back(folder.substr(0, slash));
    if (slash == std::string::npos) break;
  }
  return folders;
}

}  // namespace

std::string EscapeKeyFileValue(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string QuoteExecArgument(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string out;
  for (char c : EscapeKeyFileValue(quoted)) {
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  return out;
}

std::string FormatDesktopEntry(const DesktopEntry& entry) {
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + EscapeKeyFileValue(entry.name) + "\n";
  text += "Exec=" + QuoteExecArgument(entry.program);
  for (const std::string& argument : entry.arguments) text += " " + QuoteExecArgument(argument);
  // "%u" joined to the option stays one argument: the URL can never add arguments of its own.
  if (!entry.url_option.empty()) text += " " + EscapeKeyFileValue(entry.url_option) + "%u";
  text += "\n";
  if (!entry.working_dir.empty()) text += "Path=" + EscapeKeyFileValue(entry.working_dir) + "\n";
  if (!entry.icon.empty()) text += "Icon=" + EscapeKeyFileValue(entry.icon) + "\n";
  text += "Terminal=false\n";
  if (!entry.mime_types.empty()) {
    text += "MimeType=";
    for (const std::string& type : entry.mime_types) text += EscapeKeyFileValue(type) + ";";
    text += "\n";
  }
  if (entry.no_display) text += "NoDisplay=true\n";
  return text;
}

bool WriteDesktopEntry(const std::string& path, const DesktopEntry& entry,
                       const DesktopEntryFileOptions& options) {
  return WriteDesktopEntries({{path, entry, options}});
}

bool WriteDesktopEntries(const std::vector<DesktopEntryFile>& files) {
  std::vector<DesktopEntryFile> ours;
  bool others_written = true;
  for (const DesktopEntryFile& file : files) {
    const ActingRights rights = RightsToActAt(file.path, std::nullopt);
    if (rights.whose == ActingRights::Whose::kOurs) {
      ours.push_back(file);
    } else if (!WriteDesktopEntryWithRights(rights, file, /*make_folders=*/false)) {
      others_written = false;
    }
  }
  using Folders = PreparedDesktopEntries::Folders;
  return PreparedDesktopEntries(ours, /*make_folders=*/false, Folders::kWalkedNow).Write() &&
         others_written;
}

bool MakeFolderWithRights(const ActingRights& rights, const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return false;
  if (rights.whose == ActingRights::Whose::kOurs) {
    // By descriptors from "/", as root judging each part once it is there: the rights were
    // decided on a path whose missing parts no one owned yet, and another user may make one of
    // them first (in a sticky folder, say); nothing is made in it then.
    FolderWalk make;
    make.make = true;
    make.judge = geteuid() == 0;
    return WalkToFolder(folder, make).is_open();
  }
  // Worked out before a child is forked: the child only makes file calls.
  const std::vector<std::string> folders = FoldersDownTo(folder);
  return RunWithRights(rights, [&folders, &folder] {
    MakeMissingFolders(folders);
    return IsDirectory(folder.c_str());
  });
}

bool WriteDesktopEntryWithRights(const ActingRights& rights, const DesktopEntryFile& file,
                                 bool make_folders) {
  using Folders = PreparedDesktopEntries::Folders;
  // Our own link goes into the folder our own walk holds (and made, as MakeFolderWithRights makes
  // it); a user's by the child holding that user's rights, where that user's path leads.
  if (rights.whose == ActingRights::Whose::kOurs)
    return PreparedDesktopEntries({file}, make_folders, Folders::kWalkedNow).Write();
  // Prepared before a child is forked: the child only makes file calls.
  PreparedDesktopEntries prepared({file}, make_folders, Folders::kByPathWhenWritten);
  return RunWithRights(rights, [&prepared] { return prepared.Write(); });
}

// One link on its way: everything its writing needs, made before the writing starts.
struct PreparedDesktopEntries::Link {
  std::string folder;
  std::string name;
  std::string temp;  // "<name>.XXXXXX", filled in by MakeTempFileAt
  std::string text;
  std::vector<std::string> folders_to_make;
  DesktopEntryFileOptions options;
  bool valid = false;
  // The folder the link is written into: held from the walk, or opened by path when written.
  common::ScopedFd folder_fd;
  common::ScopedFd fd;
  bool flushed = false;
  bool renamed = false;

  // Opens the folder by its path, made first when asked: for a child, with its user's rights.
  void OpenFolderByPath() {
    MakeMissingFolders(folders_to_make);
    folder_fd = common::ScopedFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }

  // Writes the text, owner and mode to a temp file in the folder and starts its write-back; false
  // (and no temp file left) on any failure.
  bool Stage() {
    if (!valid || !folder_fd.is_valid()) return false;
    fd = MakeTempFileAt(folder_fd.get(), &temp[0]);
    if (!fd.is_valid()) return false;
    bool ok = common::WriteAll(fd.get(), text.data(), text.size());
    if (ok &&
        (options.owner != static_cast<uid_t>(-1) || options.group != static_cast<gid_t>(-1))) {
      ok = fchown(fd.get(), options.owner, options.group) == 0;
    }
    // After the owner change, which may clear set-id bits.
    ok = ok && fchmod(fd.get(), options.executable ? 0755 : 0644) == 0;
    if (!ok) {
      fd.Close();
      unlinkat(folder_fd.get(), temp.c_str(), 0);
      return false;
    }
    // Every link's blocks are placed before the first flush, so one journal commit covers them.
    sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
  }

  // Renames the flushed temp file over the link, in the same folder; else removes it.
  bool Rename() {
    const bool closed = fd.Close();
    renamed = flushed && closed &&
              renameat(folder_fd.get(), temp.c_str(), folder_fd.get(), name.c_str()) == 0;
    if (!renamed) unlinkat(folder_fd.get(), temp.c_str(), 0);
    return renamed;
  }
};

PreparedDesktopEntries::PreparedDesktopEntries(const std::vector<DesktopEntryFile>& files,
                                               bool make_folders, Folders folders)
    : links_(files.size()) {
  for (size_t i = 0; i < files.size(); ++i) {
    Link& link = links_[i];
    const DesktopEntryFile& file = files[i];
    link.valid = !file.entry.program.empty() && !file.entry.name.empty();
    link.folder = DirectoryOf(file.path);
    link.name = BaseNameOf(file.path);
    link.temp = link.name + ".XXXXXX";
    link.text = FormatDesktopEntry(file.entry);
    link.options = file.options;
    if (folders == Folders::kWalkedNow) {
      // As root the walk stops at a place another user can change, or one that another user made
      // after the rights were decided: the link then has no folder and is not written.
      FolderWalk walk;
      walk.make = make_folders;
      link.folder_fd = std::move(WalkToActIn(link.folder, walk).folder);
    } else if (make_folders) {
      link.folders_to_make = FoldersDownTo(link.folder);
    }
  }
  by_path_ = folders == Folders::kByPathWhenWritten;
}

PreparedDesktopEntries::~PreparedDesktopEntries() = default;

bool PreparedDesktopEntries::Write() {
  bool all_written = true;
  for (Link& link : links_) {
    if (by_path_) link.OpenFolderByPath();
    if (!link.Stage()) all_written = false;
  }
  // Every link is whole on disk before any is renamed into place.
  for (Link& link : links_) {
    if (link.fd.is_valid()) link.flushed = fsync(link.fd.get()) == 0;
  }
  for (Link& link : links_) {
    if (link.fd.is_valid() && !link.Rename()) all_written = false;
  }
  // Makes the renames durable, each folder once.
  for (size_t i = 0; i < links_.size(); ++i) {
    if (!links_[i].renamed) continue;
    bool flushed_before = false;
    for (size_t j = 0; j < i && !flushed_before; ++j) {
      flushed_before = links_[j].renamed && links_[j].folder == links_[i].folder;
    }
    if (!flushed_before) fsync(links_[i].folder_fd.get());
  }
  return all_written;
}

}  // namespace platform
