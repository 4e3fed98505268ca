#include "platform/fsutil/regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace platform {

int OpenRegularFile(const std::string& path, int flags, mode_t mode) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

bool ReadRegularFile(const std::string& path, size_t max_bytes, std::string* contents) {
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return false;
  const bool read_whole = ReadOpenedRegularFile(fd, max_bytes, contents);
  close(fd);
  return read_whole;
}

bool ReadOpenedRegularFile(int fd, size_t max_bytes, std::string* contents) {
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && static_cast<uint64_t>(info.st_size) <= max_bytes;
  // Read straight into a buffer of the file's size plus one byte: one pass, no regrowth, and a
  // file that grows while read shows in that extra byte.
  std::string data;
  if (ok) data.resize(static_cast<size_t>(info.st_size) + 1);
  size_t filled = 0;
  while (ok) {
    if (filled == data.size()) {
      if (data.size() > max_bytes) {
        ok = false;  // grew past the limit while read
        break;
      }
      data.resize(std::min(max_bytes, data.size() * 2) + 1);
    }
    const ssize_t n = read(fd, &data[filled], data.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  if (!ok || filled > max_bytes) return false;
  data.resize(filled);
  contents->swap(data);
  return true;
}

}  // namespace platform
