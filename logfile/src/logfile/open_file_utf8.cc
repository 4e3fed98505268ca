/*
 * Opens a regular file as a stdio stream by turning the mode into open(2) flags, checking the open
 * descriptor and only then wrapping it with fdopen.
 */
#include "logfile/open_file_utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace obase {
namespace {

// The open(2) flags of an fopen mode; -1 for a mode fopen would not take.
int FlagsOf(const std::string& mode) {
  const int access = mode.find('+') != std::string::npos ? O_RDWR : -1;
  switch (mode.empty() ? '\0' : mode[0]) {
    case 'r':
      return access < 0 ? O_RDONLY : access;
    case 'w':
      return (access < 0 ? O_WRONLY : access) | O_CREAT | O_TRUNC;
    case 'a':
      return (access < 0 ? O_WRONLY : access) | O_CREAT | O_APPEND;
    default:
      return -1;
  }
}

}  // namespace

FILE* OpenFileUtf8(const std::string& path, const std::string& mode) {
  const int flags = FlagsOf(mode);
  if (path.empty() || flags < 0) return nullptr;
  // O_NONBLOCK keeps a read-only open of a FIFO from waiting for a writer; it is removed again
  // below once the descriptor proves regular.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) return nullptr;
  struct stat info;
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  FILE* file = nullptr;
  if (regular && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
    file = ::fdopen(fd, mode.c_str());
  }
  if (!file) {
    // close may overwrite errno, so the value is saved first; a descriptor not confirmed as
    // regular reports EINVAL.
    const int error = regular ? errno : EINVAL;
    ::close(fd);
    errno = error;
  }
  return file;
}

}  // namespace obase
