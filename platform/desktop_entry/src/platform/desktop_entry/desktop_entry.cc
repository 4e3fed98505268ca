#include "platform/desktop_entry/desktop_entry.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "common/file_write.h"
#include "common/scoped_fd.h"
#include "platform/fsutil/atomic_file.h"

namespace platform {
namespace {

// A link written to a temp file beside its place, waiting to be renamed over it.
struct StagedLink {
  std::string temp;
  std::string path;
  common::ScopedFd fd;
};

// Writes the link's text, owner and mode to a temp file beside `file.path` and starts its
// write-back; false (and no temp file left) on any failure.
bool StageLink(const DesktopEntryFile& file, StagedLink* staged) {
  if (file.entry.program.empty() || file.entry.name.empty()) return false;
  staged->path = file.path;
  staged->temp = file.path + ".XXXXXX";
  staged->fd = common::ScopedFd(mkostemp(&staged->temp[0], O_CLOEXEC));
  if (!staged->fd.is_valid()) return false;
  const std::string text = FormatDesktopEntry(file.entry);
  const int fd = staged->fd.get();
  bool ok = common::WriteAll(fd, text.data(), text.size());
  const DesktopEntryFileOptions& options = file.options;
  if (ok && (options.owner != static_cast<uid_t>(-1) || options.group != static_cast<gid_t>(-1))) {
    ok = fchown(fd, options.owner, options.group) == 0;
  }
  // After the owner change, which may clear set-id bits.
  ok = ok && fchmod(fd, options.executable ? 0755 : 0644) == 0;
  if (!ok) {
    staged->fd.Close();
    unlink(staged->temp.c_str());
    return false;
  }
  // Every link's blocks are placed before the first flush, so one journal commit covers them all.
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return true;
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
  bool all_written = true;
  std::vector<StagedLink> staged(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (!StageLink(files[i], &staged[i])) all_written = false;
  }
  // Every link is whole on disk before any is renamed into place.
  std::vector<bool> flushed(files.size(), false);
  for (size_t i = 0; i < files.size(); ++i) {
    if (staged[i].fd.is_valid()) flushed[i] = fsync(staged[i].fd.get()) == 0;
  }
  std::set<std::string> folders;
  for (size_t i = 0; i < files.size(); ++i) {
    StagedLink& link = staged[i];
    if (!link.fd.is_valid()) continue;
    const bool closed = link.fd.Close();
    if (!flushed[i] || !closed || rename(link.temp.c_str(), link.path.c_str()) != 0) {
      unlink(link.temp.c_str());
      all_written = false;
      continue;
    }
    folders.insert(DirectoryOf(link.path));
  }
  for (const std::string& folder : folders) FlushFolder(folder);
  return all_written;
}

}  // namespace platform
