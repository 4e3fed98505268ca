#include "platform/fsutil/root_only_folder.h"

#include <errno.h>

#include "platform/fsutil/held_folder.h"

namespace platform {

HeldFolder OpenRootOnlyFolder(const std::string& path, mode_t mode) {
  FolderWalk make;
  make.make = true;
  make.mode = mode;
  return WalkToFolder(path, make);
}

bool MakeRootOnlyFolders(const std::string& path, mode_t mode, PathControl* control) {
  HeldFolder held = OpenRootOnlyFolder(path, mode);
  *control = held.control;
  if (!control->root_only()) return false;
  errno = held.error;
  return held.is_open();
}

}  // namespace platform
