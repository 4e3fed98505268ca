#include "device/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "device/device_settings.h"
#include "kit_log.h"
#include "platform/fsutil/file_lock.h"
#include "platform/fsutil/regular_file.h"

namespace ovdev {

// One per lock file in the process: threads of this process queue on `mutex`, and only the
// outermost holder owns the file lock.
struct NamedMutex::Shared {
  std::recursive_mutex mutex;
  int depth = 0;
  int fd = -1;
};

namespace {

std::shared_ptr<NamedMutex::Shared> SharedFor(const std::string& path) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::weak_ptr<NamedMutex::Shared>> registry;
  std::lock_guard<std::mutex> lock(registry_mutex);
  auto& slot = registry[path];
  auto shared = slot.lock();
  if (!shared) {
    shared = std::make_shared<NamedMutex::Shared>();
    slot = shared;
  }
  return shared;
}

// The lock file, made when missing. A lock needs no write access, so the file is opened for
// reading, and an existing one without O_CREAT: where the kernel protects files in sticky
// folders (fs.protected_regular) an O_CREAT open of another user's file there is refused.
int OpenLockFile(const std::string& path) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = platform::OpenRegularFile(path, O_RDONLY);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = platform::OpenRegularFile(path, O_RDONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      // Every user of the machine opens the lock; the umask must not narrow it.
      (void)::fchmod(fd, 0644);
      return fd;
    }
    if (errno != EEXIST) return -1;  // else made meanwhile by another process: open that one
  }
  return -1;
}

int OpenAndLock(const std::string& path, std::chrono::milliseconds timeout) {
  int fd = OpenLockFile(path);
  if (fd < 0) return -1;
  // Any local user can open the file and so hold the lock forever: the wait has an end.
  if (!platform::LockExclusiveWithin(fd, timeout)) {
    const int error = errno;
    ::close(fd);
    KIT_LOG(ALOG_LEVEL_ERROR) << "Named mutex not taken, "
                              << (error == ETIMEDOUT ? "held elsewhere too long" : "error") << ": "
                              << path << ALOGEnd();
    return -1;
  }
  return fd;
}

}  // namespace

NamedMutex::NamedMutex(const std::string& name) : NamedMutex(name, GetDeviceSettings().lock_dir) {}

NamedMutex::NamedMutex(const std::string& name, const std::string& lock_dir,
                       std::chrono::milliseconds timeout)
    : path_(lock_dir + "/" + name + ".lock"), timeout_(timeout), shared_(SharedFor(path_)) {}

NamedMutex::~NamedMutex() = default;

bool NamedMutex::Lock() {
  shared_->mutex.lock();
  if (shared_->depth == 0) {
    shared_->fd = OpenAndLock(path_, timeout_);
    if (shared_->fd < 0) {
      shared_->mutex.unlock();
      return false;
    }
  }
  ++shared_->depth;
  return true;
}

void NamedMutex::Unlock() {
  if (--shared_->depth == 0) {
    ::flock(shared_->fd, LOCK_UN);
    ::close(shared_->fd);
    shared_->fd = -1;
  }
  shared_->mutex.unlock();
}

}  // namespace ovdev
