// A folder that every user of the machine shares, as the Windows common application data folder
// is shared: any user may add a file, and a file stays its owner's to replace or remove (the
// sticky bit, which a folder made here carries). Everything happens through the folder's open
// descriptor and no link is followed, so a user who can write the folder can neither steer a read
// or a write elsewhere nor have another user's process overwrite a file that is not its own. Since
// anyone may have put a file there, only one of this user's or root's is believed.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "common/scoped_fd.h"

namespace ovdev {

class SharedFolder {
 public:
  // Files above this size are not store files: they are not read.
  static constexpr off_t kMaxFileBytes = 16 << 20;

  // The folder `name` in the folder `parent` (reached as the caller gives it), opened without
  // following a link. When it is missing and `create` is set it is made with mode 1777, whatever
  // the umask. A folder already there keeps its mode: an administrator may have narrowed it so
  // that only root writes there. Null (errno set) when it is a link or not a folder, or cannot be
  // opened or made.
  static std::unique_ptr<SharedFolder> Open(const std::string& parent, const std::string& name,
                                            bool create);
  // The same for a folder given by its whole path.
  static std::unique_ptr<SharedFolder> OpenPath(const std::string& path, bool create);

  // The regular file `name`, opened with `flags` (O_RDONLY or O_RDWR, plus O_CREAT|O_EXCL to
  // make it with `mode`): never through a link, never blocking on a FIFO, and never a file with
  // a second name elsewhere. -1 (errno set) otherwise.
  int OpenFile(const std::string& name, int flags, mode_t mode = 0) const;
  // Whether the open file belongs to this process's user, the only one that may replace it.
  static bool IsOwn(int fd);
  // Whether the open file may be believed: it belongs to this process's user or to root.
  static bool IsTrusted(int fd);
  // Whether `name` is there but is not this user's own regular file with a single name (another
  // user's entry, a link, a folder, a FIFO): nothing this user may take for a file of its own.
  bool HoldsForeignEntry(const std::string& name) const;
  // Whether the entry `name` in the folder `parent` is there but is not a folder of this user's
  // or root's to keep files in: a link, a file, a FIFO, or a folder of another user.
  static bool IsForeignFolder(const std::string& parent, const std::string& name);
  // Replaces `name` with `contents` (mode `mode`) through a temp file renamed over it, unless
  // `name` is a file of another user. False and the old file as it was on any failure.
  bool Replace(const std::string& name, const std::string& contents, mode_t mode) const;
  // Removes `name` when it is this user's own file.
  bool Remove(const std::string& name) const;

  int fd() const { return fd_.get(); }

 private:
  explicit SharedFolder(common::ScopedFd fd) : fd_(std::move(fd)) {}
  // Whether `name` is a plain name that is missing or a file of this user's (errno set when not).
  bool MayTake(const std::string& name) const;

  common::ScopedFd fd_;
};

}  // namespace ovdev
