#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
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

// The environment variable that names a lock folder of the run's own choosing: for tests and
// side-by-side runs that must not meet the user's other installers. The folder must exist and be
// ours and private, on a path no other user can change, else no lock is had at all.
inline constexpr char kLockDirectoryVariable[] = "VOKINST_LOCK_DIR";
// The way out an installer names when no lock folder can be had.
inline constexpr char kLockDirectoryWayOut[] =
    "to keep the lock in a folder of your own, make it private (mkdir -m 700 FOLDER) and give "
    "every installer of yours VOKINST_LOCK_DIR=FOLDER";

// What the choice of the lock folder rests on: the user, the machine's folders and the user
// database, never the run's HOME or XDG_* variables, so every run of one user meets on one folder.
struct LockFolderFacts {
  uid_t uid = 0;                      // the user the lock is for (the effective user)
  std::optional<std::string> chosen;  // $VOKINST_LOCK_DIR as the process was started; or unset
  std::string runtime;                // the user's runtime folder: /run/user/<uid>, for root /run
  std::string home;                   // the user's home in the user database; empty when unknown
  std::string shared_temp;            // the folder every user may make names in: /tmp
};

// The facts of this process: its effective user, its own VOKINST_LOCK_DIR (as it was started:
// a value root's allowed environment leaves out is refused, never taken as unset) and the user
// database.
LockFolderFacts SystemLockFolderFacts();

// The per-user folder for lock files. No other user may decide its place or split it: a folder
// another user made first is refused, never passed over. In this order:
//  0. `chosen` when given: used when it is ours and private, else refused (an empty or relative
//     value too), its value named byte for byte (common::EscapedBytes);
//  1. `runtime` when it is ours and private: the login manager's folder of every session of the
//     user (for root /run, root's own, which always exists);
//  2. else "<home>/.cache/vokinst", made 0700, when the home is a folder of ours we may write to
//     whose name only the user and root can make, replace or move (walked from "/": a home in a
//     folder others may write to without the sticky bit, in place of another user's link, or
//     missing where others may make it is passed over like a missing one), and the folder can be
//     made there; once the home is usable, a home or .cache where others than the user and root
//     decide what stands (another user's .cache, one a group but the user's own private one or
//     every user may write to, by the mode or an ACL, a link to such a place) is refused,
//     whatever it holds, and so is a vokinst folder that is not ours and private. A home where
//     the folder cannot be made for want of rights that only the user and root decide (a .cache
//     of root's the user may not write to, a file in its place) is passed over like a missing
//     one; when the failure may pass, no folder is had;
//  3. else "<shared_temp>/vokinst-<uid>", made 0700, used only when it is ours and private.
// A private folder lies on a path no user but the user and root can change, walked from "/". The
// runtime folder appearing or going (a login or the last logout) moves the choice; nothing else of
// the run does. The folders are made with the rights of the process, which must be `uid`'s. When no
// folder can be had, `path` is empty and `why_none` says why.
LockDirectory ChooseLockDirectory(const LockFolderFacts& facts);

// ChooseLockDirectory(SystemLockFolderFacts()).
LockDirectory DefaultLockDirectory();

}  // namespace platform
