#include "platform/single_instance/single_instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "common/user_entry.h"

namespace platform {
namespace {

// Why `path` is not a private folder of ours (a directory we own that nobody else can write to,
// reached without a symbolic link); empty when it is one.
std::string WhyNotPrivate(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "cannot be made";
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  if (st.st_uid != geteuid()) {
    const std::string uid = "uid " + std::to_string(st.st_uid);
    const std::optional<common::UserEntry> owner = common::LookUpUserEntry(st.st_uid);
    return owner ? "belongs to user " + owner->name + " (" + uid + ")" : "belongs to " + uid;
  }
  if ((st.st_mode & 022) != 0) return "may be written by other users";
  return "";
}

bool IsPrivateDirectory(const std::string& path) { return WhyNotPrivate(path).empty(); }

// Makes a folder 0700 unless it exists; true when it is then a private folder of ours.
bool MakePrivateDirectory(const std::string& path) {
  return (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) && IsPrivateDirectory(path);
}

// $XDG_CACHE_HOME/vokinst, else ~/.cache/vokinst, made private; empty when neither can be had.
std::string CacheLockDirectory() {
  const char* cache = getenv("XDG_CACHE_HOME");
  const char* home = getenv("HOME");
  std::string base;
  if (cache && cache[0] == '/') {
    base = cache;
  } else if (home && home[0] == '/') {
    base = std::string(home) + "/.cache";
  } else {
    return "";
  }
  if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return "";
  const std::string folder = base + "/vokinst";
  return MakePrivateDirectory(folder) ? folder : "";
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
  const std::string own = "/tmp/vokinst-" + std::to_string(geteuid());
  if (MakePrivateDirectory(own)) return own;
  const std::string problem = WhyNotPrivate(own);
  const std::string cache = CacheLockDirectory();
  if (!cache.empty()) {
    std::fprintf(stderr, "%s: %s %s: the lock is kept in %s instead\n",
                 program_invocation_short_name, own.c_str(), problem.c_str(), cache.c_str());
  } else {
    std::fprintf(stderr, "%s: %s %s, and no lock folder can be made in the user's cache folder\n",
                 program_invocation_short_name, own.c_str(), problem.c_str());
  }
  return cache;
}

}  // namespace platform
