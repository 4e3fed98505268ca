#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/fsutil/path_control.h"

namespace platform {

// Who besides root can change the object at `place`, judged by itself (not the folders above it):
// its owner when that is not root; otherwise anyone its permissions let write, except where that
// write cannot touch what is there: a folder with the sticky bit keeps each entry its owner's. A
// link, a device or a FIFO is judged by its owner alone. `st` is the object's own stat (lstat or
// fstat). `fd` is a descriptor open on the object (not O_PATH), or -1 to read what is needed
// through `place` without following a link in its last component. nullopt when only root can change
// it.
std::optional<PathControl> OtherWritersOf(const std::string& place, int fd, const struct stat& st);

}  // namespace platform
