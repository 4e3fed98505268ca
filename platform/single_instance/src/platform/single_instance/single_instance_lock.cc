#include "platform/single_instance/single_instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/fsutil/path_control.h"

namespace platform {
namespace {

// Why `path` is not a private folder of ours (a directory we own that nobody else can write to,
// reached without a symbolic link; as root, on a path no other user can change); empty when it
// is one.
std::string WhyNotPrivate(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return std::string("cannot be had: ") + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  if (st.st_uid != geteuid()) return "belongs to " + DescribeOwner(st.st_uid);
  if ((st.st_mode & 022) != 0) return "may be written by other users";
  if (geteuid() == 0) {
    const PathControl control = WhoCanChange(path);
    if (!control.root_only()) return "lies where another user can change it: " + control.Describe();
  }
  return "";
}

bool IsPrivateDirectory(const std::string& path) { return WhyNotPrivate(path).empty(); }

// "vokinst" in $XDG_CACHE_HOME, else in ~/.cache, made private; `why_none` says why it cannot be
// had when the result is empty.
std::string CacheLockDirectory(std::string* why_none) {
  const char* cache = getenv("XDG_CACHE_HOME");
  const char* home = getenv("HOME");
  std::string base;
  if (cache && cache[0] == '/') {
    base = cache;
  } else if (home && home[0] == '/') {
    base = std::string(home) + "/.cache";
  } else {
    *why_none = "neither XDG_CACHE_HOME nor HOME names a cache folder";
    return "";
  }
  const std::string folder = base + "/vokinst";
  if ((mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) ||
      (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)) {
    *why_none = folder + " cannot be made: " + std::strerror(errno);
    return "";
  }
  const std::string problem = WhyNotPrivate(folder);
  if (!problem.empty()) {
    *why_none = folder + " " + problem;
    return "";
  }
  return folder;
}

}  // namespace

std::unique_ptr<SingleInstanceLock> SingleInstanceLock::TryAcquire(const std::string& directory,
                                                                   const std::string& name,
                                                                   Refusal* refusal) {
  Refusal ignored;
  if (!refusal) refusal = &ignored;
  *refusal = Refusal::kUnavailable;
  if (directory.empty() || name.empty() || name.find('/') != std::string::npos) {
    errno = ENOENT;
    return nullptr;
  }
  std::string path = directory + "/" + name + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) *refusal = Refusal::kHeld;
    errno = error;
    return nullptr;
  }
  *refusal = Refusal::kNone;
  return std::unique_ptr<SingleInstanceLock>(new SingleInstanceLock(fd));
}

SingleInstanceLock::~SingleInstanceLock() { close(fd_); }

LockDirectory DefaultLockDirectory() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && IsPrivateDirectory(runtime)) return {runtime, ""};
  const std::string session_runtime = "/run/user/" + std::to_string(geteuid());
  if (IsPrivateDirectory(session_runtime)) return {session_runtime, ""};
  if (geteuid() == 0) return {"/run", ""};
  LockDirectory cache;
  cache.path = CacheLockDirectory(&cache.why_none);
  if (cache.path.empty()) cache.why_none = "no runtime folder of ours, and " + cache.why_none;
  return cache;
}

}  // namespace platform
