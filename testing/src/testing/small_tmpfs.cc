/*
 * Mounts a size-limited tmpfs over a fresh temp folder, or records why it could not, and fills it
 * with one growing file until little space is left.
 */
#include "testing/small_tmpfs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace ov_testing {

SmallTmpfs::SmallTmpfs(size_t bytes) {
  if (::geteuid() != 0) {
    skip_reason_ = "mounting a small tmpfs needs root";
    return;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (::mount("tmpfs", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
      0) {
    skip_reason_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
  // The detaching unmount works even while files there are still open. It runs before folder_ is
  // destroyed, so that removal finds the bare mount point.
  if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
}

bool SmallTmpfs::FillLeaving(size_t left) const {
  const int fd = ::open(Child("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::vector<char> page(4096, 'f');
  bool ok = true;
  for (;;) {
    struct statvfs info;
    if (::fstatvfs(fd, &info) != 0) {
      ok = false;
      break;
    }
    const size_t free_bytes = static_cast<size_t>(info.f_bavail) * info.f_frsize;
    if (free_bytes <= left) break;
    // Space goes in whole pages, so it is measured anew each round: with 8192 bytes free and left
    // = 1000, writes of 4096 and 3096 bytes leave 0 free.
    const size_t chunk = std::min(page.size(), free_bytes - left);
    if (::write(fd, page.data(), chunk) != static_cast<ssize_t>(chunk)) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace ov_testing
