#pragma once

// A folder reached one name at a time through descriptors and held by its own: what is made,
// written, deleted or started in it afterwards goes to the folder that was walked (and, for root,
// judged), whatever its path leads to by then. A folder renamed away and another put in its place
// after the walk receives nothing. The one walk of the installer: from "/" to a folder it acts in,
// and below a held folder to the folders of a tree it writes or deletes in.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "common/scoped_fd.h"
#include "platform/fsutil/path_control.h"

namespace platform {

// How a folder below a held one is opened: never through a link in its name (ELOOP), never as
// anything but a folder (ENOTDIR), and never inherited by a program started afterwards.
inline constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names of `path` between its slashes, in order, empty ones included: "/a//b/" gives "", "a",
// "", "b", "".
std::vector<std::string> PathNames(const std::string& path);

// How a walk treats what it meets.
struct FolderWalk {
  // Make each missing folder (mkdirat, `mode` less the umask) and walk on into what was made.
  bool make = false;
  mode_t mode = 0755;
  // Judge every place on the way with OtherWritersOf and stop at the first one a user other
  // than root (and `user`) can change, or one the walk cannot look at. Without it every link is
  // followed, whoever owns it, as the kernel does.
  bool judge = true;
  // The one user besides root whose places count as the walk's own when judging: 0 for root's
  // walks; a user's for a folder of that user's alone (the user's lock folder).
  uid_t user = 0;
  // Judge the folder the path leads to as well; without it only the places on the way to it (the
  // folders that hold it, the links to it) are judged, and the caller judges the folder by rules
  // of its own.
  bool judge_last_folder = true;
  // Follow a link in the last name; without it a link there is ELOOP.
  bool follow_last_link = true;
  // For tests: called with the path of a missing folder right before the walk makes it, so a test
  // can make it first, as another user may between the walk's look and its mkdirat.
  std::function<void(const std::string& place)> before_make;
};

// What a walk reached.
struct HeldFolder {
  // The first place on the way a user other than root can change, or that root cannot look at
  // (with FolderWalk::judge); the walk stopped there and nothing was made past it. root_only()
  // otherwise.
  PathControl control;
  // The folder the path leads to, open O_RDONLY|O_DIRECTORY|O_CLOEXEC (O_PATH where we may only
  // pass through it), and the folder that holds it under `name` (invalid for "/" and for the
  // folder a walk below one began in), both kept from the walk; invalid when the walk did not
  // reach a folder.
  common::ScopedFd folder;
  common::ScopedFd parent;
  std::string name;
  // The folder's path as walked: links resolved, no "." or ".." (relative for a walk below a
  // folder).
  std::string path;
  // Whether every place on the way was judged (FolderWalk::judge): what is opened in the folder
  // is judged by the same rule.
  bool judged = false;
  // Why `folder` is not open: EPERM (the walk stopped at `control`), ENOENT (a name is missing
  // and was not made), ENOTDIR (something else stands where a folder belongs), ELOOP (a link
  // where none is followed, or more than 40), EINVAL (a relative path, or ".." above the folder a
  // walk below one began in), or, not judging, the error of fstatat, readlinkat, mkdirat or
  // openat; judging, only the error of mkdirat: a place root cannot look at is one it cannot judge.
  int error = 0;

  bool is_open() const { return folder.is_valid(); }
};

// Walks the absolute `path` as the kernel resolves it, from "/" down, opening each folder with
// openat(O_DIRECTORY|O_NOFOLLOW) relative to the one before. A link is read (readlinkat) in the
// folder that holds it and its target walked on, at most 40 links; judged, only a link root owns
// in a folder only root can change is followed: another user's link is that user's place. ".."
// goes back to the folder walked before. Judged, each folder is judged on its own descriptor
// once opened (a folder made by the walk too, since another user may have made it first), and
// the entry the path names last is judged whatever it is (a regular file on a descriptor of its
// own; a folder there only with FolderWalk::judge_last_folder). A name root cannot look at (EACCES
// on a file system that maps root to nobody, EIO) is a place root cannot judge: the walk stops
// there, as at another user's. Judged, a missing name it does not make is as much another user's
// as the folder that lacks it: where others may make names there (NameMakersIn, a sticky folder
// too), whoever makes the name first decides what it is, and the walk stops at it as at another
// user's place. Otherwise it ends quietly there: the path is root's as far as it exists (control
// root-only, error ENOENT). A relative path is everyone's (EINVAL).
HeldFolder WalkToFolder(const std::string& path, const FolderWalk& rules);

// The walk of a folder we act in with our own rights (`rules` as given, but for `judge`): as root
// judged, so the walk stops at a place another user can change; otherwise as the kernel resolves
// the path. What we then write, rename or remove there goes through the folder it holds (openat,
// renameat, unlinkat), never through the path again: whatever the path leads to by then, it is
// the folder judged that is acted on. A walk that ended at a missing name holds nothing to act in:
// a name missing in a folder where others may make names (a sticky one) is no proof that the rest
// will be root's, so a decision taken on such a path is acted on only through a walk of its own.
HeldFolder WalkToActIn(const std::string& path, FolderWalk rules = {});

// Makes a new file in the folder open at `folder` under `name`, whose last six characters,
// "XXXXXX", are replaced in place by random ones:
// openat(O_RDWR|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, 0600), tried again under other names while one
// is taken. Plain system calls only, no memory taken: a child with a user's rights may call it.
// Invalid with errno set on failure.
common::ScopedFd MakeTempFileAt(int folder, char* name);

// The same walk of the relative `path` below the folder open at `folder` (which is not judged: the
// caller holds it), staying in that folder's tree: no link is followed (a link on the way is
// ELOOP) and ".." never leads above that folder (EINVAL).
HeldFolder WalkBelow(int folder, const std::string& path, const FolderWalk& rules);

// Opens the regular file `name` of the held folder without following a link
// (O_RDONLY|O_NOFOLLOW|O_CLOEXEC; anything but a regular file is not opened at all) and, when the
// folder was judged (HeldFolder::judged), judges the opened file itself by OtherWritersOf (its
// place being the folder's path and `name`). Invalid with errno set when it cannot be opened
// (ENOENT, ELOOP for a link) or is not a regular file (EACCES), or, judged, when another user can
// change it (EPERM): `control` then says who (root-only otherwise).
common::ScopedFd OpenJudgedFileAt(const HeldFolder& folder, const std::string& name,
                                  PathControl* control);

}  // namespace platform
