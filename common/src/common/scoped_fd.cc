#include "common/scoped_fd.h"

#include <unistd.h>

namespace common {

ScopedFd& ScopedFd::operator=(ScopedFd&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.release();
  }
  return *this;
}

int ScopedFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

bool ScopedFd::Close() {
  int fd = release();
  // Linux releases the descriptor even when close fails (EINTR included): never retry.
  return fd < 0 || ::close(fd) == 0;
}

}  // namespace common
