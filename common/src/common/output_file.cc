#include "common/output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/file_read.h"
#include "common/file_write.h"

namespace common {
namespace {

const char* KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

// The umask, read where no other thread can see it changed: the kernel's record of it, else
// the call that sets it and gives the old one back.
mode_t CurrentUmask() {
  std::string status;
  if (ReadFilePrefix("/proc/self/status", 4096, &status)) {
    const size_t at = status.find("\nUmask:\t");
    if (at != std::string::npos)
      return static_cast<mode_t>(std::strtoul(&status[at + 8], nullptr, 8));
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// CheckOutputFile, with the permission bits the output gets in `mode`.
bool CheckOutput(const std::string& path, mode_t* mode, std::string* why) {
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0) {
    if (S_ISREG(info.st_mode)) {
      *mode = info.st_mode & 07777;
      return true;
    }
    *why = S_ISDIR(info.st_mode) ? std::strerror(EISDIR)
                                 : std::string(KindOf(info.st_mode)) + ", not a regular file";
    return false;
  }
  if (errno != ENOENT) {
    *why = std::strerror(errno);
    return false;
  }
  struct stat folder;
  if (::stat(FolderOf(path).c_str(), &folder) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(folder.st_mode)) {
    *why = std::strerror(ENOTDIR);
    return false;
  }
  *mode = 0666 & ~CurrentUmask();
  return true;
}

}  // namespace

bool CheckOutputFile(const std::string& path, std::string* why) {
  mode_t mode = 0;
  return CheckOutput(path, &mode, why);
}

bool WriteOutputFile(const std::string& path, const std::string& contents, std::string* why) {
  mode_t mode = 0;
  if (!CheckOutput(path, &mode, why)) return false;
  errno = 0;
  if (ReplaceFileAtomically(path, contents, mode)) return true;
  *why = std::strerror(errno != 0 ? errno : EIO);
  return false;
}

}  // namespace common
