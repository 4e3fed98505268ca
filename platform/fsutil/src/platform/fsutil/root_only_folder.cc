#include "platform/fsutil/root_only_folder.h"

#include <errno.h>

#include "platform/fsutil/atomic_file.h"

namespace platform {

bool MakeRootOnlyFolders(const std::string& path, mode_t mode, PathControl* control) {
  *control = WhoCanChange(path);
  if (!control->root_only()) return false;
  const bool made = MakeDirectories(path, mode);
  const int error = errno;
  *control = WhoCanChange(path);
  if (!control->root_only()) return false;
  errno = error;
  return made;
}

}  // namespace platform
