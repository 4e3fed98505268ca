/*
 * Path splitting, directory creation and two ways to replace a file. WriteFileAtomically delegates
 * to the common helper, while ReplaceRebuildableFile does its own write to a temp file and rename,
 * with no sync.
 */
#include "platform/fsutil/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_write.h"
#include "common/scoped_fd.h"

namespace platform {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string DirectoryOf(const std::string& path) { return common::FolderOf(path); }

std::string BaseNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteFileAtomically(const std::string& path, const std::string& contents, mode_t mode,
                         uid_t owner, gid_t group) {
  return common::ReplaceFileAtomically(path, contents, mode, owner, group);
}

bool ReplaceRebuildableFile(const std::string& path, const std::string& contents, mode_t mode) {
  std::string temp = path + ".XXXXXX";
  // mkostemp fills in the X's in place, so temp then holds the real name for rename and unlink.
  common::ScopedFd fd(mkostemp(&temp[0], O_CLOEXEC));
  if (!fd.is_valid()) return false;
  bool ok =
      common::WriteAll(fd.get(), contents.data(), contents.size()) && fchmod(fd.get(), mode) == 0;
  // Close comes first so that it runs even after a failed write, and its own error also prevents
  // the rename.
  ok = fd.Close() && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool MakeDirectories(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  if (IsDirectory(path)) return true;
  // For "/a/b" the prefixes are "/a", then the whole path once pos is npos; starting at 1 skips
  // the root slash.
  for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
    std::string prefix = path.substr(0, pos);
    if (!prefix.empty() && !IsDirectory(prefix)) {
      // EEXIST is fine when another process made the directory in between.
      if (mkdir(prefix.c_str(), mode) != 0 && !(errno == EEXIST && IsDirectory(prefix))) {
        return false;
      }
    }
    if (pos == std::string::npos) break;
  }
  return IsDirectory(path);
}

}  // namespace platform
