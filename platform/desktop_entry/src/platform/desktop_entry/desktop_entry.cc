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

// Makes the renames inside the folder durable; a folder that cannot be opened is left as it is.
void FlushFolder(const std::string& folder) {
  common::ScopedFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.is_valid()) fsync(fd.get());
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
  return PreparedDesktopEntries(ours).Write() && others_written;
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
  // Our own missing folders are made as MakeFolderWithRights makes them; a user's by the child
  // holding that user's rights.
  if (make_folders && rights.whose == ActingRights::Whose::kOurs) {
    if (!MakeFolderWithRights(rights, DirectoryOf(file.path))) return false;
    make_folders = false;
  }
  // Prepared before a child is forked: the child only makes file calls.
  PreparedDesktopEntries prepared({file}, make_folders);
  return RunWithRights(rights, [&prepared] { return prepared.Write(); });
}

// One link on its way: everything its writing needs, made before the writing starts.
struct PreparedDesktopEntries::Link {
  std::string path;
  std::string temp;  // "<path>.XXXXXX", filled in by mkostemp
  std::string text;
  std::string folder;
  std::vector<std::string> folders_to_make;
  DesktopEntryFileOptions options;
  bool valid = false;
  common::ScopedFd fd;
  bool flushed = false;
  bool renamed = false;

  // Writes the text, owner and mode to the temp file and starts its write-back; false (and no
  // temp file left) on any failure.
  bool Stage() {
    fd = common::ScopedFd(mkostemp(&temp[0], O_CLOEXEC));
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
      unlink(temp.c_str());
      return false;
    }
    // Every link's blocks are placed before the first flush, so one journal commit covers them.
    sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
  }
};

PreparedDesktopEntries::PreparedDesktopEntries(const std::vector<DesktopEntryFile>& files,
                                               bool make_folders)
    : links_(files.size()) {
  for (size_t i = 0; i < files.size(); ++i) {
    Link& link = links_[i];
    const DesktopEntryFile& file = files[i];
    link.valid = !file.entry.program.empty() && !file.entry.name.empty();
    link.path = file.path;
    link.temp = file.path + ".XXXXXX";
    link.text = FormatDesktopEntry(file.entry);
    link.folder = DirectoryOf(file.path);
    link.options = file.options;
    if (make_folders) link.folders_to_make = FoldersDownTo(link.folder);
  }
}

PreparedDesktopEntries::~PreparedDesktopEntries() = default;

bool PreparedDesktopEntries::Write() {
  bool all_written = true;
  for (Link& link : links_) {
    MakeMissingFolders(link.folders_to_make);
    if (!link.valid || !link.Stage()) all_written = false;
  }
  // Every link is whole on disk before any is renamed into place.
  for (Link& link : links_) {
    if (link.fd.is_valid()) link.flushed = fsync(link.fd.get()) == 0;
  }
  for (Link& link : links_) {
    if (!link.fd.is_valid()) continue;
    const bool closed = link.fd.Close();
    link.renamed = link.flushed && closed && rename(link.temp.c_str(), link.path.c_str()) == 0;
    if (!link.renamed) {
      unlink(link.temp.c_str());
      all_written = false;
    }
  }
  // Each folder once.
  for (size_t i = 0; i < links_.size(); ++i) {
    if (!links_[i].renamed) continue;
    bool flushed_before = false;
    for (size_t j = 0; j < i && !flushed_before; ++j) {
      flushed_before = links_[j].renamed && links_[j].folder == links_[i].folder;
    }
    if (!flushed_before) FlushFolder(links_[i].folder);
  }
  return all_written;
}

}  // namespace platform
