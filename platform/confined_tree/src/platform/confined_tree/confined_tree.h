#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

#include "common/scoped_fd.h"

namespace platform {

class ConfinedTree;

// A file being written into a ConfinedTree: its bytes go to a temp file beside the target, which
// replaces the target only on Commit, so a failed or abandoned write leaves the old file as it
// was. Dropped without a successful Commit, the temp file is removed.
class PendingFile {
 public:
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Appends every byte; false (errno set) on the first failure, such as a full disk.
  bool Write(const void* data, size_t size);
  // Gives the file `mode`, closes it and moves it over the target; false (errno set) when any of
  // them fails, and the target is then untouched.
  bool Commit(mode_t mode);

 private:
  friend class ConfinedTree;
  PendingFile(common::ScopedFd folder, common::ScopedFd file, std::string name,
              std::string temp_name);

  common::ScopedFd folder_;
  common::ScopedFd file_;
  std::string name_;
  std::string temp_name_;
  bool committed_ = false;
};

// A folder that files are written into by relative path. Every path component is walked from the
// root without following links, so nothing outside the root is ever created or written, even
// when a link inside it leads out.
class ConfinedTree {
 public:
  // The suffix of a file still being written.
  static constexpr char kPartSuffix[] = ".vokpart";

  // The name of the temp file for the file `name`: the name with kPartSuffix, kept within the
  // system's limit on a name's bytes so that every name the system takes can be written.
  static std::string TempNameFor(const std::string& name);

  // A tree rooted at the folder open at `folder` (a copy of the descriptor is kept), such as one
  // a caller walked to and judged: files go into that very folder whatever its path leads to
  // later. Null with errno set when the descriptor is not a folder's.
  static std::unique_ptr<ConfinedTree> OpenAt(int folder);

  // Whether `relative` is a path this tree takes: not empty, not absolute, and no empty, "." or
  // ".." component.
  static bool IsConfinedPath(const std::string& relative);

  // Starts writing the file at `relative` (its folders are made first). Null (errno set) when
  // the path is not confined, the name is longer than the system takes (ENAMETOOLONG), a folder
  // on the way is a link or not a folder, the target is a folder, or the temp file cannot be
  // created.
  std::unique_ptr<PendingFile> CreateFile(const std::string& relative);

 private:
  explicit ConfinedTree(common::ScopedFd root) : root_(std::move(root)) {}
  // The folder `relative_dir` opened below the root (by platform::WalkBelow), made with its
  // missing parents (mode 0755); invalid with errno set.
  common::ScopedFd OpenFolder(const std::string& relative_dir);

  common::ScopedFd root_;
  // The folder the last file went to: files of one folder usually come one after another.
  std::string last_dir_;
  common::ScopedFd last_dir_fd_;
};

}  // namespace platform
