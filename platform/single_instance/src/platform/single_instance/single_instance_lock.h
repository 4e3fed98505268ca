#pragma once

#include <memory>
#include <string>

namespace platform {

// A named, process-wide lock that lives as long as the object (or the process). The file is
// opened close-on-exec, so programs the holder starts never inherit the lock.
class SingleInstanceLock {
 public:
  // Takes "<directory>/<name>.lock". Null when another process holds it, or when the lock
  // cannot be taken at all (both mean "another instance runs").
  static std::unique_ptr<SingleInstanceLock> TryAcquire(const std::string& directory,
                                                        const std::string& name);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

 private:
  explicit SingleInstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

// The per-user folder for lock files: $XDG_RUNTIME_DIR when it is set and ours, /run for
// root, else /tmp/vokinst-<uid> (made 0700; refused when it is a link or someone else's).
// Empty when none is usable.
std::string DefaultLockDirectory();

}  // namespace platform
