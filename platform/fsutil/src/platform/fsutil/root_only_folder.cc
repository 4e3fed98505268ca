#include "platform/fsutil/root_only_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <vector>

#include "common/scoped_fd.h"
#include "platform/fsutil/folder_names.h"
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

// How deep WhoElseCanMakeNamesBelow looks, folders and links' folders alike.
constexpr int kMaxNameTreeDepth = 16;

// A place whose names root cannot list: whose they are cannot be told.
PathControl Unlisted(const std::string& place, int error) {
  return PathControl{place, std::nullopt,
                     "other users for all root can tell, as it cannot be listed (" +
                         std::string(std::strerror(error)) + ")"};
}

// Root's link `place` whose walk ended at a missing name: whose it will be cannot be told.
PathControl LeadsToMissingName(const std::string& place) {
  return PathControl{place, std::nullopt,
                     "other users for all root can tell, as it leads to a missing name"};
}

// WhoElseCanMakeNamesBelow for the folder open at `folder` (a descriptor that may be O_PATH),
// reached at `path` `depth` folders down.
std::optional<PathControl> NameMakersInTree(int folder, const std::string& path, int depth) {
  if (depth > kMaxNameTreeDepth) {
    return PathControl{path, std::nullopt,
                       "other users for all root can tell, as it lies too deep"};
  }
  const common::ScopedFd readable(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (!readable.is_valid() || fstat(readable.get(), &st) != 0) return Unlisted(path, errno);
  if (std::optional<PathControl> others = NameMakersIn(path, readable.get(), st)) return others;
  std::vector<std::string> names;
  if (!ForEachNameIn(readable.get(), [&](const char* name) { names.emplace_back(name); }))
    return Unlisted(path, errno);
  for (const std::string& name : names) {
    const std::string place = path == "/" ? "/" + name : path + "/" + name;
    struct stat entry;
    // Gone meanwhile: nothing is read there.
    if (fstatat(readable.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::optional<PathControl> others;
    if (S_ISDIR(entry.st_mode)) {
      const common::ScopedFd sub(openat(readable.get(), name.c_str(), kFolderOpenFlags));
      others =
          sub.is_valid() ? NameMakersInTree(sub.get(), place, depth + 1) : Unlisted(place, errno);
    } else if (S_ISLNK(entry.st_mode)) {
      // Where root's own link leads, by the walk that judges every place on the way.
      const HeldFolder target = WalkToFolder(place, FolderWalk{});
      if (!target.control.root_only()) return target.control;
      // A link to a missing name leads wherever the one who makes that name next wants: another
      // user in a folder where others may make names, or a user whose folder is made later (a
      // /run/user/<uid> before the login).
      if (target.error == ENOENT) return LeadsToMissingName(place);
      if (target.is_open()) others = NameMakersInTree(target.folder.get(), target.path, depth + 1);
    }
    if (others) return others;
  }
  return std::nullopt;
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

PathControl WhoElseCanMakeNamesBelow(const HeldFolder& held) {
  if (!held.is_open()) return held.control;
  return NameMakersInTree(held.folder.get(), held.path, 0).value_or(PathControl{});
}

}  // namespace platform
