#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/processes/processes.h"

namespace platform {

// The extension of a shell link on this system.
inline constexpr char kDesktopEntryExtension[] = ".desktop";

// What a link starts: the program, its working folder and its icon (each may be empty except
// the program).
struct DesktopEntry {
  std::string name;
  std::string program;
  std::string working_dir;
  std::string icon;
  // Arguments Exec passes after the program, each as one argument.
  std::vector<std::string> arguments = {};
  // When set, Exec passes the URL the entry is opened with as one argument: this text followed
  // by the URL (for example "--url=").
  std::string url_option = "";
  // URL schemes and other types the program opens ("x-scheme-handler/ovrovoriv").
  std::vector<std::string> mime_types = {};
  // Kept out of the menu (a handler only).
  bool no_display = false;
};

struct DesktopEntryFileOptions {
  // Desktops only launch links that are marked executable.
  bool executable = false;
  uid_t owner = static_cast<uid_t>(-1);
  gid_t group = static_cast<gid_t>(-1);
};

// The text of a Desktop Entry file (UTF-8, LF) for an application link.
std::string FormatDesktopEntry(const DesktopEntry& entry);

// `text` as one argument of an Exec key: double quotes with '"', '`', '$' and '\' escaped
// inside, then the key-file escaping of '\', and '%' doubled.
std::string QuoteExecArgument(const std::string& text);

// `text` escaped as a key-file string value.
std::string EscapeKeyFileValue(const std::string& text);

// Writes the entry to `path` (temp file + rename), mode 0644 or 0755; WriteDesktopEntries for
// one link.
bool WriteDesktopEntry(const std::string& path, const DesktopEntry& entry,
                       const DesktopEntryFileOptions& options = {});

struct DesktopEntryFile {
  std::string path;
  DesktopEntry entry;
  DesktopEntryFileOptions options = {};
};

// Writes the links of one install together: every temp file is written and flushed before any
// is renamed, then each folder is flushed once, so a crash leaves each link whole or absent at
// the cost of one journal commit for the files and one for the folders rather than two per link.
// Each link is written with the rights RightsToActAt gives for its path (no user named it): those
// with our own rights together, any other on its own. False when any link could not be written
// (the others are still written); a link that fails leaves its old file untouched.
bool WriteDesktopEntries(const std::vector<DesktopEntryFile>& files);

// Writes one link with `rights` (RunWithRights): with our own, into the folder our own walk holds
// (WalkToActIn: as root judged, so a folder another user can change, or led to one by a name
// made after the rights were decided, gets nothing); with a user's, a child holding only those
// rights writes it, so it lands only where that user may write and is that user's; with no one's
// it is not written. `make_folders`: a missing folder of the link is made (0755, with its missing
// parents) with the same rights, as MakeFolderWithRights makes it; the link is not written when
// it cannot be.
bool WriteDesktopEntryWithRights(const ActingRights& rights, const DesktopEntryFile& file,
                                 bool make_folders);

// Makes `folder` (absolute) and its missing parents, 0755, with `rights`; true when it is a folder
// at the end. Our own rights make them by descriptors from "/" (platform::WalkToFolder), as root
// judging each part once it is there, so another user who made a part first (between the look
// that decided the rights and the make) keeps root out of it: false then, and nothing is made in
// that part. A user's rights make them in a child holding only those.
bool MakeFolderWithRights(const ActingRights& rights, const std::string& folder);

// Links whose texts, temp names and folders are worked out beforehand, so that writing them makes
// system calls only and takes no memory: a child forked from a threaded process (which must not
// allocate) can write them, with another user's rights for one. Each link is written in its
// folder's descriptor: a temp file made there (openat O_CREAT|O_EXCL), renamed over the link
// (renameat) or removed (unlinkat), never by the path.
class PreparedDesktopEntries {
 public:
  // How each link's folder is reached.
  enum class Folders {
    // Opened by its path when written: with a user's rights, where that user's path leads.
    kByPathWhenWritten,
    // Held now by our own walk (WalkToActIn; as root judged): a link whose folder that walk does
    // not reach is not written, whatever its path leads to by the writing.
    kWalkedNow,
  };
  // `make_folders`: a link's missing folder is made, 0755, with its missing parents (by the walk,
  // or by path when written).
  explicit PreparedDesktopEntries(const std::vector<DesktopEntryFile>& files,
                                  bool make_folders = false,
                                  Folders folders = Folders::kByPathWhenWritten);
  ~PreparedDesktopEntries();
  PreparedDesktopEntries(const PreparedDesktopEntries&) = delete;
  PreparedDesktopEntries& operator=(const PreparedDesktopEntries&) = delete;

  // Writes them as WriteDesktopEntries does; once.
  bool Write();

 private:
  struct Link;
  std::vector<Link> links_;
  bool by_path_ = true;
};

}  // namespace platform
