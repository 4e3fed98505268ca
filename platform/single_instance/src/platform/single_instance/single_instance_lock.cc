#include "platform/single_instance/single_instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A directory owned by us that nobody else can write to, reached without a symbolic link.
bool IsPrivateDirectory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 022) == 0;
}

}  // namespace

std::unique_ptr<SingleInstanceLock> SingleInstanceLock::TryAcquire(const std::string& directory,
                                                                   const std::string& name) {
  if (directory.empty() || name.empty() || name.find('/') != std::string::npos) return nullptr;
  std::string path = directory + "/" + name + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<SingleInstanceLock>(new SingleInstanceLock(fd));
}

SingleInstanceLock::~SingleInstanceLock() { close(fd_); }

std::string DefaultLockDirectory() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && IsPrivateDirectory(runtime)) return runtime;
  if (geteuid() == 0) return "/run";
  std::string own = "/tmp/vokinst-" + std::to_string(geteuid());
  if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return "";
  return IsPrivateDirectory(own) ? own : "";
}

}  // namespace platform
