#include "platform/fsutil/file_lock.h"

#include <errno.h>
#include <sys/file.h>

#include <algorithm>
#include <thread>

namespace platform {

bool LockExclusiveWithin(int fd, std::chrono::milliseconds timeout) {
  // flock has no time-out of its own: try without blocking, with waits growing to 50 ms.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::chrono::milliseconds pause{1};
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      errno = ETIMEDOUT;
      return false;
    }
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace platform
