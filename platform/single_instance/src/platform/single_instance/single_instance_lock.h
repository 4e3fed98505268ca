#pragma once

#include <memory>
#include <string>

namespace platform {

// A named, process-wide lock that lives as long as the object (or the process). The file is
// opened close-on-exec, so programs the holder starts never inherit the lock.
class SingleInstanceLock {
 public:
  // Why TryAcquire gave no lock.
  enum class Refusal {
    kNone,
    // Another process holds it: another instance runs.
    kHeld,
    // It cannot be taken at all (no folder, a link in the file's place, no right to make the
    // file); errno says why.
    kUnavailable,
  };

  // Takes "<directory>/<name>.lock"; null when it is held elsewhere or cannot be taken, and
  // `refusal` (when given) says which.
  static std::unique_ptr<SingleInstanceLock> TryAcquire(const std::string& directory,
                                                        const std::string& name,
                                                        Refusal* refusal = nullptr);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

 private:
  explicit SingleInstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

struct LockDirectory {
  std::string path;  // empty when no folder can be had
  std::string why_none;
};

// The per-user folder for lock files. Every run of one user must meet on the same folder,
// whatever other users did, so no other user may decide its place (nothing under /tmp, where
// anyone may make a name first), and the choice rests on the user's own environment alone:
//  1. $XDG_RUNTIME_DIR when it is ours and private (for root also a path only root controls);
//  2. /run/user/<uid> when it is ours and private: the login manager's runtime folder of every
//     session of the user, so runs without the variable (sudo, cron, a bare ssh) meet the
//     session's runs;
//  3. for root, /run;
//  4. else "vokinst" in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache), made 0700.
// A run given a runtime folder of its own (a test's) meets only the runs given the same one.
// When no folder can be had, `path` is empty and `why_none` says why.
LockDirectory DefaultLockDirectory();

}  // namespace platform
