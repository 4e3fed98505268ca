#include "platform/single_instance/single_instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "common/user_entry.h"
#include "common/utf.h"
#include "platform/fsutil/held_folder.h"
#include "platform/fsutil/path_control.h"
#include "platform/processes/roots_settings.h"

namespace platform {
namespace {

// Why `path` is not a private folder of `uid`'s (a directory `uid` owns that nobody else can
// write to, reached without a symbolic link in its own place, on a path that no user but `uid`
// and root can change); empty when it is one.
std::string WhyNotPrivate(const std::string& path, uid_t uid) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return std::string("cannot be had: ") + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  if (st.st_uid != uid) return "belongs to " + DescribeOwner(st.st_uid);
  if ((st.st_mode & 022) != 0) return "may be written by other users";
  const PathControl control = WhoCanChange(path, uid);
  if (!control.root_only()) return "lies where another user can change it: " + control.Describe();
  return "";
}

// Makes `folder` 0700 unless it exists; the folder is judged afterwards, whoever made it. 0, or
// the errno of the failure.
int MakeFolder(const std::string& folder) {
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

std::string CannotBeMade(const std::string& folder, int error) {
  return folder + " cannot be made: " + std::strerror(error);
}

// Makes `folder` and uses it when it is private to `uid`; `why_none` says why not.
std::string PrivateFolderMade(const std::string& folder, uid_t uid, std::string* why_none) {
  if (const int error = MakeFolder(folder)) {
    *why_none = CannotBeMade(folder, error);
    return "";
  }
  const std::string problem = WhyNotPrivate(folder, uid);
  if (!problem.empty()) {
    *why_none = folder + " " + problem;
    return "";
  }
  return folder;
}

// Makes "<home>/.cache/vokinst" unless it exists: empty when it is there, to be judged; else why
// not. A home or .cache where others than the user and root decide what stands is not used,
// whatever it holds: one that is another user's, or that others may write to (a group's write, by
// the mode or an ACL's mask, counts as others' but for the user's own private group's), or a link
// to such a place. Another user could move the folder away while a run holds the lock in it, and
// the next run would make a new one. `passed_over` tells whether the home is to be passed over like
// a missing one: the folder cannot be made for want of rights that only the user and root decide (a
// .cache of root's, as a tool run with sudo leaves it, or a file in its place), so every run of the
// user meets the same refusal and goes on to the same next place. A failure that may pass (no
// space, an I/O error) is never passed over.
std::string MakeHomeLockFolder(const std::string& home, uid_t uid, bool* passed_over) {
  *passed_over = false;
  const std::string cache = home + "/.cache";
  const std::string folder = cache + "/vokinst";
  if (std::string why = WhoCanChange(home, uid).Describe(); !why.empty()) return why;
  int error = MakeFolder(cache);
  const bool cache_there = error == 0;
  if (cache_there) {
    if (std::string why = WhoCanChange(cache, uid).Describe(); !why.empty()) return why;
    error = MakeFolder(folder);
  }
  if (error == 0) return "";
  *passed_over = error == EACCES || error == EPERM || error == EROFS || error == ENOTDIR;
  return CannotBeMade(cache_there ? folder : cache, error);
}

// Why `home` cannot hold the lock folder and is passed over like a missing one: it is no folder
// of `uid`'s that it may write to, or its name lies where another user may make, replace or move
// it (in a folder on the way that others may write to without the sticky bit, in place of a link
// of theirs, or missing in a folder where they may make it). Whatever that user does with the
// name, a home moved away and another user's link put in its place alike, every run of the user
// passes it over for the same next place. Empty when it can.
std::string WhyHomeUnusable(const std::string& home, uid_t uid) {
  if (home.empty() || home[0] != '/') return "the user database names no home";
  FolderWalk holders;
  holders.user = uid;
  holders.judge_last_folder = false;
  const HeldFolder walked = WalkToFolder(home, holders);
  if (!walked.control.root_only()) {
    return home + " lies where another user can change it: " + walked.control.Describe();
  }
  if (walked.error == ENOTDIR) return home + " is not a folder";
  struct stat st;
  if (!walked.is_open() || fstat(walked.folder.get(), &st) != 0) {
    return home + " cannot be had: " + std::strerror(walked.is_open() ? errno : walked.error);
  }
  if (st.st_uid != uid) return home + " belongs to " + DescribeOwner(st.st_uid);
  if (faccessat(walked.folder.get(), ".", W_OK, AT_EACCESS) != 0) {
    return home + " cannot be written: " + std::strerror(errno);
  }
  return "";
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

LockFolderFacts SystemLockFolderFacts() {
  LockFolderFacts facts;
  facts.uid = geteuid();
  facts.chosen = StartedEnvironmentVariable(kLockDirectoryVariable);
  facts.runtime = facts.uid == 0 ? "/run" : "/run/user/" + std::to_string(facts.uid);
  if (const std::optional<common::UserEntry> entry = common::LookUpUserEntry(facts.uid)) {
    facts.home = entry->home;
  }
  facts.shared_temp = "/tmp";
  return facts;
}

LockDirectory ChooseLockDirectory(const LockFolderFacts& facts) {
  if (facts.chosen) {
    const std::string& chosen = *facts.chosen;
    if (chosen.empty()) {
      return {"", std::string(kLockDirectoryVariable) + " is set but empty: it names no folder"};
    }
    const std::string problem =
        chosen[0] == '/' ? WhyNotPrivate(chosen, facts.uid) : "is not an absolute path";
    if (!problem.empty()) {
      return {"", std::string(kLockDirectoryVariable) + " " + common::EscapedBytes(chosen) + " " +
                      problem};
    }
    return {chosen, ""};
  }
  if (WhyNotPrivate(facts.runtime, facts.uid).empty()) return {facts.runtime, ""};
  LockDirectory lock;
  std::string home_problem = WhyHomeUnusable(facts.home, facts.uid);
  if (home_problem.empty()) {
    bool passed_over = false;
    home_problem = MakeHomeLockFolder(facts.home, facts.uid, &passed_over);
    if (home_problem.empty()) {
      const std::string folder = facts.home + "/.cache/vokinst";
      const std::string problem = WhyNotPrivate(folder, facts.uid);
      if (problem.empty()) return {folder, ""};
      return {"", folder + " " + problem};
    }
    if (!passed_over) return {"", home_problem};
  }
  const std::string temp = facts.shared_temp + "/vokinst-" + std::to_string(facts.uid);
  lock.path = PrivateFolderMade(temp, facts.uid, &lock.why_none);
  if (lock.path.empty()) {
    lock.why_none =
        "no runtime folder and no usable home (" + home_problem + "), and " + lock.why_none;
  }
  return lock;
}

LockDirectory DefaultLockDirectory() { return ChooseLockDirectory(SystemLockFolderFacts()); }

}  // namespace platform
