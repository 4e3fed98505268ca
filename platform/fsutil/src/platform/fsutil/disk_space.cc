/*
 * Measures free space for a path that may not exist yet, by cutting trailing names until stat
 * succeeds and asking statvfs there.
 */
#include "platform/fsutil/disk_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace platform {

std::string NearestExistingAncestor(const std::string& path) {
  std::string current = path;
  while (!current.empty()) {
    struct stat st;
    if (stat(current.c_str(), &st) == 0) return current;
    while (current.size() > 1 && current.back() == '/') current.pop_back();
    size_t slash = current.rfind('/');
    if (slash == std::string::npos) return "";
    // "/a/b" becomes "/a", and "/a" becomes "/" rather than an empty string.
    current = slash == 0 ? "/" : current.substr(0, slash);
  }
  return "";
}

std::optional<uint64_t> AvailableDiskBytes(const std::string& path) {
  std::string existing = NearestExistingAncestor(path);
  if (existing.empty()) return std::nullopt;
  struct statvfs fs;
  if (statvfs(existing.c_str(), &fs) != 0) return std::nullopt;
  // f_bavail counts blocks of f_frsize bytes; both are widened before multiplying.
  return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
}

}  // namespace platform
