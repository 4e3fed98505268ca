/*
 * Holds one descriptor of a regular file and moves bytes at explicit offsets, so no call depends
 * on a file position left by another. Open has to succeed first; until then fd_ is -1 and reads
 * give zero bytes. Transfers loop, since pread and pwrite may move less than asked.
 */
#include "platform/fsutil/reserved_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fsutil/regular_file.h"

namespace platform {

bool ReservedFile::Open(const std::string& path, mode_t mode) {
  Close();
  fd_ = OpenRegularFile(path, O_RDWR | O_CREAT, mode);
  return fd_ >= 0;
}

void ReservedFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int64_t ReservedFile::Size() const {
  struct stat info;
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return -1;
  return info.st_size;
}

bool ReservedFile::Reserve(size_t size) {
  if (fd_ < 0) return false;
  // posix_fallocate returns its error instead of setting errno, so it is copied there for callers.
  const int error = ::posix_fallocate(fd_, 0, static_cast<off_t>(size));
  if (error != 0) errno = error;
  return error == 0;
}

bool ReservedFile::Truncate(size_t size) {
  return fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

size_t ReservedFile::ReadAt(void* out, size_t length, off_t offset) const {
  char* bytes = static_cast<char*>(out);
  size_t got = 0;
  while (fd_ >= 0 && got < length) {
    const ssize_t n = ::pread(fd_, bytes + got, length - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    // End of file and a read error both end the loop, and the count alone does not tell them
    // apart.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

std::string ReservedFile::ReadAt(size_t length, off_t offset) const {
  std::string out(length, '\0');
  // Cut to what was read: 100 bytes asked at offset 40 of a 64-byte file give 24.
  out.resize(ReadAt(&out[0], length, offset));
  return out;
}

bool ReservedFile::WriteAt(const void* data, size_t length, off_t offset) {
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < length) {
    if (fd_ < 0) return false;
    const ssize_t n = ::pwrite(fd_, bytes + done, length - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReservedFile::WriteZerosAt(size_t length, off_t offset) {
  static const char kZeros[16384] = {};
  for (size_t done = 0; done < length;) {
    // 40000 bytes go out as 16384, 16384 and 7232.
    const size_t chunk = std::min(sizeof(kZeros), length - done);
    if (!WriteAt(kZeros, chunk, offset + static_cast<off_t>(done))) return false;
    done += chunk;
  }
  return true;
}

}  // namespace platform
