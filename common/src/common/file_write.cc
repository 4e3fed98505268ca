#include "common/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/scoped_fd.h"

namespace common {
namespace {

// Makes a rename inside the folder durable; a folder that cannot be opened is left as it is.
void SyncFolder(const std::string& folder) {
  ScopedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.is_valid()) ::fsync(fd.get());
}

// Bytes handed to one write: copying megabytes into the page cache in one call took several
// times the system time of the same bytes in calls of this size (measured with 2 MiB files).
constexpr size_t kWriteStep = size_t{256} << 10;

}  // namespace

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = ::write(fd, next, size < kWriteStep ? size : kWriteStep);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& contents, mode_t mode,
                           uid_t owner, gid_t group) {
  std::string temp = path + ".XXXXXX";
  ScopedFd fd(::mkostemp(&temp[0], O_CLOEXEC));
  if (!fd.is_valid()) return false;
  bool ok = WriteAll(fd.get(), contents.data(), contents.size());
  if (ok && (owner != static_cast<uid_t>(-1) || group != static_cast<gid_t>(-1))) {
    ok = ::fchown(fd.get(), owner, group) == 0;
  }
  // After the owner change, which may clear set-id bits.
  ok = ok && ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0;
  ok = fd.Close() && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    const int cause = errno;
    ::unlink(temp.c_str());
    errno = cause;
    return false;
  }
  SyncFolder(FolderOf(path));
  return true;
}

}  // namespace common
