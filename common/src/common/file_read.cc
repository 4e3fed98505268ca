/*
 * Reads files into strings, either a prefix by path or a whole regular file with a size limit. For
 * a path a user named, one function opens and judges the file, and the reader then works on that
 * same descriptor, so the file checked is the file read. Results are built in a local string and
 * handed over only on success.
 */
#include "common/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/scoped_fd.h"

namespace common {

bool ReadFilePrefix(const std::string& path, size_t limit, std::string* out) {
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.is_valid()) return false;
  // The whole limit is allocated up front, however short the file is; the resize below drops the
  // unused tail.
  std::string data(limit, '\0');
  size_t done = 0;
  while (done < limit) {
    const ssize_t n = ::read(fd.get(), &data[done], limit - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  data.resize(done);
  *out = std::move(data);
  return true;
}

bool ReadWholeRegularFile(int fd, size_t max_bytes, std::string* contents) {
  struct stat info;
  // The size check comes before the allocation, which max_bytes therefore bounds.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) > max_bytes) {
    return false;
  }
  std::string data(static_cast<size_t>(info.st_size), '\0');
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pread(fd, &data[done], data.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before the size fstat gave. Bytes appended since then are left
    // out, as the loop stops at that size.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  contents->swap(data);
  return true;
}

ScopedFd OpenNamedFile(const std::string& path, size_t max_bytes, std::string* why) {
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info;
  if (!fd.is_valid() || ::fstat(fd.get(), &info) != 0) {
    *why = std::strerror(errno);
    return ScopedFd();
  }
  if (S_ISDIR(info.st_mode)) {
    *why = std::strerror(EISDIR);
  } else if (!S_ISREG(info.st_mode)) {
    *why = "not a regular file";
  } else if (static_cast<uint64_t>(info.st_size) > max_bytes) {
    *why = "larger than " + std::to_string(max_bytes) + " bytes";
  } else {
    return fd;
  }
  return ScopedFd();
}

bool ReadNamedFile(const std::string& path, size_t max_bytes, std::string* contents,
                   std::string* why) {
  const ScopedFd fd = OpenNamedFile(path, max_bytes, why);
  if (!fd.is_valid()) return false;
  // Cleared so that a refusal without a failed system call, such as an early end of file, can be
  // told from a real error.
  errno = 0;
  if (ReadWholeRegularFile(fd.get(), max_bytes, contents)) return true;
  *why = errno != 0 ? std::strerror(errno) : "changed while it was read";
  return false;
}

bool CheckNamedFile(const std::string& path, std::string* why) {
  return OpenNamedFile(path, SIZE_MAX, why).is_valid();
}

}  // namespace common
