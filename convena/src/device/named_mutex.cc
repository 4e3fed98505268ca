#include "device/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "device/device_settings.h"
#include "kit_log.h"
#include "platform/fsutil/file_lock.h"
#include "platform/fsutil/regular_file.h"

namespace ovdev {

// One per lock file in the process: a recursive lock with a bounded wait among the threads of this
// process, and only its outermost holder owns the file lock. It is built from a plain mutex and a
// condition (not std::recursive_timed_mutex, whose timed wait ThreadSanitizer cannot follow).
struct NamedMutex::Shared {
  std::mutex mutex;  // guards the fields below
  std::condition_variable released;
  std::thread::id owner;  // the thread holding it, or none when depth is 0
  int depth = 0;
  int fd = -1;  // the held file lock, once the owner has taken it
};

namespace {

using Clock = std::chrono::steady_clock;

thread_local NamedMutexWaitBudget* t_wait_budget = nullptr;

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

// Whether an entry is in the place of a lock file that could not be opened: a link, a FIFO, a
// folder or a file this user may not read, which someone put there.
bool EntryIsThere(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// What is left until `deadline`, in whole milliseconds rounded up so that a wait for it does not
// end before it (none when it has passed).
std::chrono::milliseconds Until(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
}

void LogNotTaken(const std::string& path, const char* why) {
  KIT_LOG(ALOG_LEVEL_ERROR) << "Named mutex not taken, " << why << ": " << path << ALOGEnd();
}

}  // namespace

NamedMutexWaitBudget::NamedMutexWaitBudget(std::chrono::milliseconds total)
    : left_ns_(std::chrono::duration_cast<std::chrono::nanoseconds>(total).count()) {}

std::chrono::milliseconds NamedMutexWaitBudget::left() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::nanoseconds(left_ns_.load()));
}

void NamedMutexWaitBudget::Spend(Clock::duration waited) {
  const int64_t spent = std::chrono::duration_cast<std::chrono::nanoseconds>(waited).count();
  int64_t left = left_ns_.load();
  while (!left_ns_.compare_exchange_weak(left, std::max<int64_t>(0, left - spent))) {
  }
}

void NamedMutexWaitBudget::SpendAll() { left_ns_.store(0); }

NamedMutexWaitBudget* NamedMutexWaitBudget::Current() { return t_wait_budget; }

NamedMutexWaitBudget::Scope::Scope(NamedMutexWaitBudget& budget) : previous_(t_wait_budget) {
  t_wait_budget = &budget;
}

NamedMutexWaitBudget::Scope::~Scope() { t_wait_budget = previous_; }

NamedMutex::NamedMutex(const std::string& name)
    : NamedMutex(name, GetDeviceSettings().lock_dir, GetDeviceSettings().lock_timeout) {}

NamedMutex::NamedMutex(const std::string& name, const std::string& lock_dir,
                       std::chrono::milliseconds timeout)
    : path_(lock_dir + "/" + name + ".lock"), timeout_(timeout), shared_(SharedFor(path_)) {}

NamedMutex::~NamedMutex() = default;

bool NamedMutex::Lock() {
  NamedMutexWaitBudget* budget = NamedMutexWaitBudget::Current();
  const std::chrono::milliseconds wait = budget ? std::min(timeout_, budget->left()) : timeout_;
  const Clock::time_point start = Clock::now();
  const Taking taking = TakeBefore(start + wait);
  if (budget) {
    if (taking == Taking::kTimedOut) {
      budget->SpendAll();
    } else {
      budget->Spend(Clock::now() - start);
    }
    if (taking == Taking::kTimedOut || taking == Taking::kNotALockFile) budget->NoteWithheld();
  }
  return taking == Taking::kTaken;
}

NamedMutex::Taking NamedMutex::TakeBefore(Clock::time_point deadline) {
  std::unique_lock<std::mutex> guard(shared_->mutex);
  const std::thread::id self = std::this_thread::get_id();
  if (shared_->owner == self) {
    ++shared_->depth;
    return Taking::kTaken;
  }
  // Another thread of this process may be the one waiting for the file lock.
  if (!shared_->released.wait_until(guard, deadline, [&] { return shared_->depth == 0; })) {
    LogNotTaken(path_, "held by another thread too long");
    return Taking::kTimedOut;
  }
  // Held by this thread from here on, while it waits for the file lock without the guard.
  shared_->owner = self;
  shared_->depth = 1;
  guard.unlock();
  const int fd = OpenLockFile(path_);
  Taking taking = Taking::kTaken;
  if (fd < 0) {
    taking = EntryIsThere(path_) ? Taking::kNotALockFile : Taking::kFailed;
    LogNotTaken(path_, taking == Taking::kNotALockFile ? "not a lock file" : "error");
  } else if (!platform::LockExclusiveWithin(fd, Until(deadline))) {
    // Any local user can open the file and so hold the lock forever: the wait has an end.
    taking = errno == ETIMEDOUT ? Taking::kTimedOut : Taking::kFailed;
    LogNotTaken(path_, taking == Taking::kTimedOut ? "held elsewhere too long" : "error");
    ::close(fd);
  }
  guard.lock();
  if (taking == Taking::kTaken) {
    shared_->fd = fd;
  } else {
    Release();
  }
  return taking;
}

void NamedMutex::Unlock() {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  if (--shared_->depth > 0) return;
  ::flock(shared_->fd, LOCK_UN);
  ::close(shared_->fd);
  shared_->fd = -1;
  Release();
}

void NamedMutex::Release() {
  shared_->depth = 0;
  shared_->owner = std::thread::id();
  shared_->released.notify_one();
}

}  // namespace ovdev
