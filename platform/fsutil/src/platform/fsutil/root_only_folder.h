#pragma once

#include <sys/types.h>

#include <string>

#include "platform/fsutil/held_folder.h"
#include "platform/fsutil/path_control.h"

namespace platform {

// For a process running as root: opens the absolute folder `path`, making its missing parts (each
// with `mode`), so that only root can change it, by WalkToFolder: every part is judged on its own
// descriptor as it is reached, made parts included (another user may have made one first, in a
// sticky folder such as /tmp or by a race), and nothing is made past a part another user can
// change. The folder is held open: writes relative to it stay in the folder judged. Open when
// only root can change the path; otherwise `control` names who else can, or `error` says why it
// could not be made or opened.
HeldFolder OpenRootOnlyFolder(const std::string& path, mode_t mode);

// OpenRootOnlyFolder for a caller that works by the path afterwards: true when the folder exists,
// only root can change it, and only root can make names in it (NameMakersIn: not a sticky folder
// others may write to), so every path in it is root's alone all the way. Otherwise `control`
// names who else can (nothing was made past that part), or, when only root can, the folder could
// not be made and errno says why.
bool MakeRootOnlyFolders(const std::string& path, mode_t mode, PathControl* control);

// What MakeRootOnlyFolders judges, making nothing: who besides root can change the folder `path`
// (absolute) or, when it is there, make names in it; root-only when no one can, as far as the
// path exists.
PathControl WhoElseCanChangeFolder(const std::string& path);

// Who besides root may make a name in the folder `held` holds (walked from "/" and judged) or in
// any folder a program that lists it whole and follows every link there would list too: its
// folders to any depth, and the folders its links lead to, each walked from "/" as WalkToFolder
// judges (so only root's links in root's folders lead on, and a link to another user's file or
// place is that user's). Such a program, run as root, reads with root's rights whatever another
// user's name there leads to. Root-only when no one may; a tree deeper than 16 folders (a loop of
// root's links, say) cannot be judged and counts as others', and so does a link of root's to a
// missing name (whoever makes that name decides what it leads to).
PathControl WhoElseCanMakeNamesBelow(const HeldFolder& held);

}  // namespace platform
