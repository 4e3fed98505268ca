#include "platform/fsutil/write_access.h"

namespace platform {
namespace {

// Write the mode bits give users other than root: by all, or by a group other than root's.
bool ModeLetsOthersWrite(const struct stat& st) {
  return (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0);
}

}  // namespace

std::optional<PathControl> OtherWritersOf(const std::string& place, int fd, const struct stat& st) {
  (void)fd;
  if (st.st_uid != 0) return PathControl{place, st.st_uid};
  // Writing to a device or a FIFO changes no file; a link's own mode means nothing.
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return std::nullopt;
  if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) return std::nullopt;
  if (ModeLetsOthersWrite(st)) return PathControl{place, std::nullopt};
  return std::nullopt;
}

}  // namespace platform
