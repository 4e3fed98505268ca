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
#include <utility>
#include <vector>

#include "device/device_settings.h"
#include "kit_log.h"
#include "platform/fsutil/file_lock.h"
#include "platform/fsutil/regular_file.h"

namespace ovdev {

// One per lock file in the process while an object of its name lives or a thread holds it: a
// recursive lock with a bounded wait among the threads of this process, and only its outermost
// holder owns the file lock. It is built from a plain mutex and a condition (not
// std::recursive_timed_mutex, whose timed wait ThreadSanitizer cannot follow).
struct NamedMutex::Shared {
  explicit Shared(std::string lock_path) : path(std::move(lock_path)) {}

  // Closes the file lock, if taken, and frees the in-process lock for the next waiting thread;
  // called with `mutex` held.
  void Free() {
    if (fd >= 0) {
      ::flock(fd, LOCK_UN);
      ::close(fd);
      fd = -1;
    }
    depth = 0;
    owner = 0;
    released.notify_one();
  }

  const std::string path;  // the lock file, which names it in the registry
  std::mutex mutex;        // guards the fields below
  std::condition_variable released;
  uint64_t owner = 0;  // the token of the thread holding it, or 0 when depth is 0
  int depth = 0;
  int fd = -1;  // the held file lock, once the owner has taken it
};

namespace {

using Clock = NamedMutexWaitBudget::Clock;

thread_local NamedMutexWaitBudget* t_wait_budget = nullptr;

// The named mutexes of the process by lock file: the state the objects of one name share, and
// whether a thread ended holding it. That flag is the entry's, not the shared state's, since the
// state goes with the name's last object and holder while the next taker must still be told. An
// entry is forgotten when the name has no object, no holder and no flag left, so names used once
// do not pile up. Lock order: a Shared's mutex, then the registry's.
class Registry {
 public:
  // Never destroyed: a thread that ends during exit still abandons what it holds.
  static Registry& Get() {
    static Registry* registry = new Registry;
    return *registry;
  }

  std::shared_ptr<NamedMutex::Shared> SharedFor(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = entries_[path];
    std::shared_ptr<NamedMutex::Shared> shared = entry.shared.lock();
    if (!shared) {
      shared = std::make_shared<NamedMutex::Shared>(path);
      entry.shared = shared;
    }
    return shared;
  }

  // A thread ended holding it.
  void MarkAbandoned(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[path].abandoned = true;
  }

  // Whether the name was abandoned since a thread last took it; the flag is cleared.
  bool TakeAbandoned(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(path);
    return it != entries_.end() && std::exchange(it->second.abandoned, false);
  }

  // Called once an object of the name has let go of the shared state: drops the entry when
  // nothing else holds the state and no abandonment is still to be told.
  void Forget(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(path);
    if (it != entries_.end() && it->second.shared.expired() && !it->second.abandoned) {
      entries_.erase(it);
    }
  }

  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }

 private:
  struct Entry {
    std::weak_ptr<NamedMutex::Shared> shared;
    bool abandoned = false;  // a thread ended holding it, and no thread has taken it since
  };

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// The named mutexes a thread holds, and the token that names the thread as their owner. A
// std::thread::id is given again to a later thread, which would then pass for the owner; a token
// is never given twice. Made at the thread's first use of a named mutex; when the thread ends,
// the destructor abandons every hold it still has.
class ThreadHolds {
 public:
  ThreadHolds() : token_(next_token_.fetch_add(1)) {}
  ~ThreadHolds() {
    for (const std::shared_ptr<NamedMutex::Shared>& shared : held_) {
      std::lock_guard<std::mutex> guard(shared->mutex);
      if (shared->owner != token_) continue;
      // Marked before the lock is freed: a thread waiting for it is told.
      Registry::Get().MarkAbandoned(shared->path);
      shared->Free();
    }
  }
  ThreadHolds(const ThreadHolds&) = delete;
  ThreadHolds& operator=(const ThreadHolds&) = delete;

  uint64_t token() const { return token_; }
  // This thread took the outermost hold of `shared`.
  void Add(std::shared_ptr<NamedMutex::Shared> shared) { held_.push_back(std::move(shared)); }
  // This thread gave up its outermost hold of `shared`.
  void Remove(const NamedMutex::Shared* shared) {
    held_.erase(std::remove_if(held_.begin(), held_.end(),
                               [&](const auto& held) { return held.get() == shared; }),
                held_.end());
  }

 private:
  static std::atomic<uint64_t> next_token_;
  const uint64_t token_;
  std::vector<std::shared_ptr<NamedMutex::Shared>> held_;  // only this thread touches it
};

std::atomic<uint64_t> ThreadHolds::next_token_{1};

thread_local ThreadHolds t_holds;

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
    : deadline_((Clock::now() + total).time_since_epoch().count()) {}

std::chrono::milliseconds NamedMutexWaitBudget::left() const { return Until(deadline()); }

void NamedMutexWaitBudget::SpendAll() {
  const Clock::rep now = Clock::now().time_since_epoch().count();
  Clock::rep deadline = deadline_.load();
  while (deadline > now && !deadline_.compare_exchange_weak(deadline, now)) {
  }
}

NamedMutexWaitBudget* NamedMutexWaitBudget::Current() { return t_wait_budget; }

NamedMutexWaitBudget::Scope::Scope(NamedMutexWaitBudget& budget) : previous_(t_wait_budget) {
  t_wait_budget = &budget;
}

NamedMutexWaitBudget::Scope::~Scope() { t_wait_budget = previous_; }

NamedMutex::NamedMutex(const std::string& name)
    : NamedMutex(name, GetDeviceSettings().lock_dir, GetDeviceSettings().lock_timeout) {}

NamedMutex::NamedMutex(const std::string& name, const std::string& lock_dir,
                       std::chrono::milliseconds timeout)
    : path_(lock_dir + "/" + name + ".lock"),
      timeout_(timeout),
      shared_(Registry::Get().SharedFor(path_)) {}

NamedMutex::~NamedMutex() {
  shared_.reset();
  Registry::Get().Forget(path_);
}

size_t NamedMutex::KnownNames() { return Registry::Get().size(); }

NamedMutex::Taken NamedMutex::Take() {
  NamedMutexWaitBudget* budget = NamedMutexWaitBudget::Current();
  Clock::time_point deadline = Clock::now() + timeout_;
  if (budget) deadline = std::min(deadline, budget->deadline());
  const Taking taking = TakeBefore(deadline);
  if (budget) {
    if (taking == Taking::kTimedOut) budget->SpendAll();
    if (taking == Taking::kTimedOut || taking == Taking::kNotALockFile) budget->NoteWithheld();
  }
  switch (taking) {
    case Taking::kTaken:
      return Taken::kYes;
    case Taking::kTakenAbandoned:
      return Taken::kAbandoned;
    default:
      return Taken::kNo;
  }
}

NamedMutex::Taking NamedMutex::TakeBefore(Clock::time_point deadline) {
  ThreadHolds& holds = t_holds;
  std::unique_lock<std::mutex> guard(shared_->mutex);
  if (shared_->owner == holds.token()) {
    ++shared_->depth;
    return Taking::kTaken;
  }
  // Another thread of this process may be the one waiting for the file lock.
  if (!shared_->released.wait_until(guard, deadline, [&] { return shared_->depth == 0; })) {
    LogNotTaken(path_, "held by another thread too long");
    return Taking::kTimedOut;
  }
  // Held by this thread from here on, while it waits for the file lock without the guard.
  shared_->owner = holds.token();
  shared_->depth = 1;
  const bool abandoned = Registry::Get().TakeAbandoned(path_);
  guard.unlock();
  const int fd = OpenLockFile(path_);
  Taking taking = abandoned ? Taking::kTakenAbandoned : Taking::kTaken;
  if (fd < 0) {
    taking = EntryIsThere(path_) ? Taking::kNotALockFile : Taking::kFailed;
    LogNotTaken(path_, taking == Taking::kNotALockFile ? "not a lock file" : "error");
  } else if (!platform::LockExclusiveWithin(fd, Until(deadline))) {
    // Any local user can open the file and so hold the lock forever: the wait has an end.
    taking = errno == ETIMEDOUT ? Taking::kTimedOut : Taking::kFailed;
    LogNotTaken(path_, taking == Taking::kTimedOut ? "held elsewhere too long" : "error");
    ::close(fd);
  }
  if (taking == Taking::kTakenAbandoned) {
    KIT_LOG(ALOG_LEVEL_WARN) << "Named mutex taken, abandoned by a thread that ended holding it: "
                             << path_ << ALOGEnd();
  }
  guard.lock();
  if (taking == Taking::kTaken || taking == Taking::kTakenAbandoned) {
    shared_->fd = fd;
    holds.Add(shared_);
  } else {
    // Still to be told to the thread that takes it.
    if (abandoned) Registry::Get().MarkAbandoned(path_);
    shared_->Free();
  }
  return taking;
}

bool NamedMutex::Unlock() {
  ThreadHolds& holds = t_holds;
  std::lock_guard<std::mutex> guard(shared_->mutex);
  if (shared_->depth == 0 || shared_->owner != holds.token()) {
    KIT_LOG(ALOG_LEVEL_ERROR) << "Named mutex not released, not held by this thread: " << path_
                              << ALOGEnd();
    return false;
  }
  if (--shared_->depth > 0) return true;
  holds.Remove(shared_.get());
  shared_->Free();
  return true;
}

}  // namespace ovdev
