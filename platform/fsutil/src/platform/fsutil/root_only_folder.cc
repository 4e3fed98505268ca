#include "platform/fsutil/root_only_folder.h"

#include <errno.h>
#include <sys/stat.h>

#include <optional>

#include "platform/fsutil/held_folder.h"
#include "platform/fsutil/write_access.h"

namespace platform {

HeldFolder OpenRootOnlyFolder(const std::string& path, mode_t mode) {
  FolderWalk make;
  make.make = true;
  make.mode = mode;
  return WalkToFolder(path, make);
}

namespace {

// Who besides root can make names in the folder `held` holds, when someone can.
std::optional<PathControl> NameMakersInHeld(const HeldFolder& held) {
  struct stat st;
  if (fstat(held.folder.get(), &st) != 0) return PathControl{held.path, std::nullopt, ""};
  return NameMakersIn(held.path, -1, st);
}

}  // namespace

bool MakeRootOnlyFolders(const std::string& path, mode_t mode, PathControl* control) {
  HeldFolder held = OpenRootOnlyFolder(path, mode);
  *control = held.control;
  if (!control->root_only()) return false;
  errno = held.error;
  if (!held.is_open()) return false;
  // The caller makes names in it by path: none of them may be one another user made first.
  if (std::optional<PathControl> others = NameMakersInHeld(held)) {
    *control = std::move(*others);
    return false;
  }
  return true;
}

PathControl WhoElseCanChangeFolder(const std::string& path) {
  const HeldFolder held = WalkToFolder(path, FolderWalk{});
  if (!held.is_open()) return held.control;
  return NameMakersInHeld(held).value_or(PathControl{});
}

}  // namespace platform
