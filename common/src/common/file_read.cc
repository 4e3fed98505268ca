#include "common/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/scoped_fd.h"

namespace common {

bool ReadFilePrefix(const std::string& path, size_t limit, std::string* out) {
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.is_valid()) return false;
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

}  // namespace common
