#pragma once

#include <sys/types.h>

#include <string>

#include "platform/fsutil/path_control.h"

namespace platform {

// For a process running as root: makes the absolute folder `path` with its missing parents (each
// with `mode`) so that only root can change it. Nothing is made while a user other than root can
// change a part of the path that exists; once made, the path is looked at again, since another
// user may have made a missing part first (in a sticky folder such as /tmp, or by a race). True
// when the folder exists and only root can change it. Otherwise `control` names who else can
// (nothing was made when that part existed before), or, when only root can, the folder could not
// be made and errno says why.
bool MakeRootOnlyFolders(const std::string& path, mode_t mode, PathControl* control);

}  // namespace platform
