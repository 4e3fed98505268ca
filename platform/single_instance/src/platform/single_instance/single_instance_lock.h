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
// root, else /tmp/vokinst-<uid> (made 0700). Anyone may make that name first, so when it is not
// a private folder of ours (another user's, a link, or one others may write) it is passed over
// for "vokinst" in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache), and stderr says
// which folder was passed over and why, as the XDG rules ask of a stand-in for the runtime
// folder. Empty when no folder is usable.
std::string DefaultLockDirectory();

}  // namespace platform
