#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "device/cov_des_crypt.h"
#include "device/keyed_record_file.h"
#include "device/named_mutex.h"
#include "device_test_support.h"

namespace ovdev {

// Names a wait's end in the failure messages.
inline void PrintTo(NamedMutex::Taken taken, std::ostream* out) {
  static const char* const kNames[] = {"kNo", "kYes", "kAbandoned"};
  *out << kNames[static_cast<int>(taken)];
}

namespace {

using DeviceNamedMutex = ovdev_test::DeviceTest;

// Whether another process could take the lock file right now.
bool OtherProcessCanLock(const std::string& path) {
  pid_t child = ::fork();
  if (child == 0) {
    int fd = ::open(path.c_str(), O_RDWR);
    ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `body` on a thread of its own, which has ended when this returns.
template <typename Body>
auto OnANewThread(Body body) {
  return std::async(std::launch::async, body).get();
}

// A try without waiting, on a thread of its own, which gives the mutex up again when it took it.
NamedMutex::Taken TryOnANewThread(NamedMutex& only_try) {
  return OnANewThread([&] {
    const NamedMutex::Taken taken = only_try.Take();
    if (taken != NamedMutex::Taken::kNo) {
      EXPECT_TRUE(only_try.Unlock());
    }
    return taken;
  });
}

// A thread that takes a mutex and holds it until it is told to unlock it or to end holding it.
class HoldingThread {
 public:
  explicit HoldingThread(NamedMutex& mutex)
      : thread_([this, &mutex] {
          taken_.set_value(mutex.Lock());
          if (order_.get_future().get() == Order::kUnlock) unlocked_.set_value(mutex.Unlock());
        }) {
    holds_ = taken_.get_future().get();
  }
  ~HoldingThread() {
    if (thread_.joinable()) EndHoldingIt();
  }
  HoldingThread(const HoldingThread&) = delete;
  HoldingThread& operator=(const HoldingThread&) = delete;

  bool holds() const { return holds_; }
  // The holder's own unlock: its answer. The thread then ends.
  bool Unlock() {
    order_.set_value(Order::kUnlock);
    const bool unlocked = unlocked_.get_future().get();
    thread_.join();
    return unlocked;
  }
  // Returns once the thread has ended, still holding the mutex.
  void EndHoldingIt() {
    order_.set_value(Order::kEnd);
    thread_.join();
  }

 private:
  enum class Order { kUnlock, kEnd };
  std::promise<bool> taken_;
  std::promise<Order> order_;
  std::promise<bool> unlocked_;
  bool holds_ = false;
  std::thread thread_;
};

TEST_F(DeviceNamedMutex, LockFileIsNamedAfterTheMutex) {
  NamedMutex mutex("Sign Synronous");
  EXPECT_EQ(mutex.path(), temp_.Child("locks") + "/Sign Synronous.lock");
  ASSERT_TRUE(mutex.Lock());
  EXPECT_TRUE(std::filesystem::exists(mutex.path()));
  EXPECT_FALSE(OtherProcessCanLock(mutex.path()));
  mutex.Unlock();
  EXPECT_TRUE(OtherProcessCanLock(mutex.path()));
}

// Any local process that can open the lock file can hold it forever; a waiter gives up.
TEST_F(DeviceNamedMutex, LockHeldElsewhereIsGivenUpAfterTheTimeOut) {
  NamedMutex mutex("Sign Synronous", temp_.Child("locks"), std::chrono::milliseconds(100));
  const int holder = ::open(mutex.path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);  // another open file: conflicts like another process
  EXPECT_FALSE(mutex.Lock());
  ::close(holder);
  ASSERT_TRUE(mutex.Lock());
  mutex.Unlock();
}

// A thread of this process waiting for the file lock holds the mutex meanwhile: another thread
// waits for it no longer than its own time-out either.
TEST_F(DeviceNamedMutex, AnotherThreadHoldingItIsWaitedForNoLongerThanTheTimeOut) {
  NamedMutex mutex("Sign Synronous", temp_.Child("locks"), std::chrono::milliseconds(100));
  std::promise<void> taken;
  std::promise<void> release;
  std::thread holder([&] {
    NamedMutexLock lock(mutex);
    taken.set_value();
    release.get_future().wait();
  });
  taken.get_future().wait();
  NamedMutex other("Sign Synronous", temp_.Child("locks"), std::chrono::milliseconds(100));
  EXPECT_FALSE(other.Lock());
  release.set_value();
  holder.join();
  ASSERT_TRUE(other.Lock());
  other.Unlock();
}

// The locks of one lookup wait one time-out in all: once one is given up, the others are tried
// once and not waited for.
TEST_F(DeviceNamedMutex, ATimeOutSpendsTheWaitBudgetOfTheLookup) {
  NamedMutex sign("Sign Synronous");
  NamedMutex aes("AES Encrypt Synronous");
  ovdev_test::LockHeldElsewhere held(sign.path());
  ASSERT_TRUE(held.held());
  NamedMutexWaitBudget budget(std::chrono::milliseconds(200));
  NamedMutexWaitBudget::Scope waits(budget);
  EXPECT_FALSE(sign.Lock());
  EXPECT_EQ(budget.left().count(), 0);
  ASSERT_TRUE(aes.Lock());  // free: tried once and taken
  aes.Unlock();
  EXPECT_FALSE(sign.Lock());
  {
    // Outside the lookup the mutex waits its own time-out again.
    NamedMutexWaitBudget other_lookup(std::chrono::milliseconds(100));
    NamedMutexWaitBudget::Scope nested(other_lookup);
    EXPECT_FALSE(sign.Lock());
    EXPECT_EQ(other_lookup.left().count(), 0);
  }
  EXPECT_EQ(budget.left().count(), 0);
}

// A lookup's waits end at its one deadline, set when the lookup starts, and not before it, however
// much of the lookup went before: locks taken at once, then a lock held by another process or by
// another thread of this one.
TEST_F(DeviceNamedMutex, ALookupsWaitsEndAtItsDeadlineAndNotBefore) {
  using Clock = NamedMutexWaitBudget::Clock;
  constexpr std::chrono::milliseconds kTotal(300);
  for (bool held_by_a_thread : {false, true}) {
    SCOPED_TRACE(held_by_a_thread ? "held by another thread" : "held by another process");
    NamedMutex sign("Sign Synronous");
    NamedMutex aes("AES Encrypt Synronous");
    std::optional<ovdev_test::LockHeldElsewhere> process;
    std::optional<HoldingThread> thread;
    if (held_by_a_thread) {
      thread.emplace(sign);
      ASSERT_TRUE(thread->holds());
    } else {
      process.emplace(sign.path());
      ASSERT_TRUE(process->held());
    }
    const Clock::time_point started = Clock::now();
    NamedMutexWaitBudget budget(kTotal);
    NamedMutexWaitBudget::Scope waits(budget);
    const Clock::time_point deadline = budget.deadline();
    EXPECT_GE(deadline, started + kTotal);
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(aes.Lock());
      aes.Unlock();
    }
    EXPECT_FALSE(sign.Lock());
    EXPECT_GE(Clock::now(), deadline);
    EXPECT_EQ(budget.left().count(), 0);
    if (thread) {
      EXPECT_TRUE(thread->Unlock());
    }
  }
}

// A lock taken without waiting leaves the budget to the rest of the lookup.
TEST_F(DeviceNamedMutex, ALockTakenAtOnceLeavesTheBudget) {
  NamedMutex sign("Sign Synronous");
  NamedMutexWaitBudget budget(std::chrono::hours(1));
  NamedMutexWaitBudget::Scope waits(budget);
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(sign.Lock());
    sign.Unlock();
  }
  EXPECT_GT(budget.left(), std::chrono::minutes(59));
}

// What keeps a lock from a lookup is noted in its budget: another holder past the time-out, or an
// entry any local user may put where the lock file belongs. A lock folder that is missing is no
// one's doing.
TEST_F(DeviceNamedMutex, TheBudgetNotesWhatKeptALockFromTheLookup) {
  const std::string locks = temp_.Child("locks");
  const std::string place = locks + "/Sign Synronous.lock";
  const std::string elsewhere = temp_.Child("elsewhere");
  struct Case {
    const char* what;
    std::string lock_dir;
    bool held_elsewhere;
    std::function<bool()> plant;  // into the lock file's place, or none
    bool taken;
    bool withheld;
  } cases[] = {
      {"free", locks, false, nullptr, true, false},
      {"held by another process", locks, true, nullptr, false, true},
      {"a link in its place", locks, false,
       [&] { return ::symlink(elsewhere.c_str(), place.c_str()) == 0; }, false, true},
      {"a FIFO in its place", locks, false, [&] { return ::mkfifo(place.c_str(), 0644) == 0; },
       false, true},
      {"a folder in its place", locks, false, [&] { return ::mkdir(place.c_str(), 0755) == 0; },
       false, true},
      {"no lock folder", temp_.Child("missing"), false, nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(place);
    if (c.plant) {
      ASSERT_TRUE(c.plant());
    }
    std::optional<ovdev_test::LockHeldElsewhere> held;
    if (c.held_elsewhere) {
      held.emplace(place);
      ASSERT_TRUE(held->held());
    }
    NamedMutex mutex("Sign Synronous", c.lock_dir, std::chrono::milliseconds(100));
    NamedMutexWaitBudget budget(std::chrono::hours(1));
    NamedMutexWaitBudget::Scope waits(budget);
    const bool taken = mutex.Lock();
    EXPECT_EQ(taken, c.taken);
    if (taken) mutex.Unlock();
    EXPECT_EQ(budget.withheld(), c.withheld);
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(elsewhere)));
}

// The threads of one process take it in turn, each recursively through objects of its own, and
// a thread waiting for it gets it when its holder lets go.
TEST_F(DeviceNamedMutex, ThreadsOfOneProcessTakeItInTurn) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  int holders = 0;  // guarded by the named mutex alone
  int rounds = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      NamedMutex outer("Sign Synronous");
      NamedMutex inner("Sign Synronous");
      for (int round = 0; round < kRounds; ++round) {
        NamedMutexLock outer_lock(outer);
        NamedMutexLock inner_lock(inner);
        if (!outer_lock.locked() || !inner_lock.locked()) continue;
        EXPECT_EQ(++holders, 1);
        ++rounds;
        --holders;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(rounds, kThreads * kRounds);
}

TEST_F(DeviceNamedMutex, RecursiveForTheOwningThreadAcrossObjects) {
  NamedMutex first("AES Encrypt Synronous");
  NamedMutex second("AES Encrypt Synronous");
  ASSERT_TRUE(first.Lock());
  ASSERT_TRUE(second.Lock());  // would deadlock on the file lock if not shared
  ASSERT_TRUE(first.Lock());
  first.Unlock();
  second.Unlock();
  EXPECT_FALSE(OtherProcessCanLock(first.path()));  // still held by the outermost lock
  first.Unlock();
  EXPECT_TRUE(OtherProcessCanLock(first.path()));
}

// A hold belongs to the live thread that took it: no other thread releases it, and a thread that
// ends holding it leaves it abandoned, to a later thread (told so) or to another process. A later
// thread may get the ended thread's std::thread::id, and is no owner for that.
TEST_F(DeviceNamedMutex, AHoldBelongsToTheLiveThreadThatTookIt) {
  using Taken = NamedMutex::Taken;
  const std::string locks = temp_.Child("locks");
  struct Case {
    const char* what;
    bool holder_ends;           // the holder ends holding it, else it lives on holding it
    bool another_process_asks;  // else a new thread of this process asks
    Taken taken;                // what the asker's try gets (a process: kYes or kNo)
  } cases[] = {
      {"the holder ended: a new thread gets it, abandoned", true, false, Taken::kAbandoned},
      {"the holder lives: a stranger's unlock left it held from threads", false, false, Taken::kNo},
      {"the holder ended: another process gets it", true, true, Taken::kYes},
      {"the holder lives: a stranger's unlock left it held from processes", false, true,
       Taken::kNo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NamedMutex mutex("Sign Synronous", locks);
    NamedMutex only_try("Sign Synronous", locks, std::chrono::milliseconds(0));
    std::optional<HoldingThread> holder(std::in_place, mutex);
    ASSERT_TRUE(holder->holds());
    ASSERT_FALSE(OtherProcessCanLock(mutex.path()));
    if (c.holder_ends) holder->EndHoldingIt();
    // A thread that never took it is not its owner, whether the holder lives or not.
    EXPECT_FALSE(OnANewThread([&] { return mutex.Unlock(); }));
    if (c.another_process_asks) {
      EXPECT_EQ(OtherProcessCanLock(mutex.path()), c.taken == Taken::kYes);
    } else {
      EXPECT_EQ(TryOnANewThread(only_try), c.taken);
    }
    if (!c.holder_ends) {
      EXPECT_TRUE(holder->Unlock());
    }
    holder.reset();
    // Free again for every thread, and an abandonment is told once.
    EXPECT_NE(TryOnANewThread(only_try), Taken::kNo);
    EXPECT_EQ(TryOnANewThread(only_try), Taken::kYes);
  }
}

// A thread waiting for it when its holder ends holding it gets it, told it was abandoned.
TEST_F(DeviceNamedMutex, AWaiterGetsItWhenItsHolderEndsHoldingIt) {
  NamedMutex mutex("AES Encrypt Synronous");
  HoldingThread holder(mutex);
  ASSERT_TRUE(holder.holds());
  std::future<NamedMutex::Taken> waiter = std::async(std::launch::async, [&] {
    const NamedMutex::Taken taken = mutex.Take();
    if (taken != NamedMutex::Taken::kNo) mutex.Unlock();
    return taken;
  });
  holder.EndHoldingIt();
  EXPECT_EQ(waiter.get(), NamedMutex::Taken::kAbandoned);
  EXPECT_TRUE(OtherProcessCanLock(mutex.path()));
}

// The next thread of the process to take it is told it was abandoned, once, whatever became of the
// name's objects: one lived on, one lived when the holder ended and went before the next take, or
// none lived when the holder ended (its own object went first). Then the name is forgotten.
TEST_F(DeviceNamedMutex, AnAbandonmentIsToldWhateverBecameOfTheNamesObjects) {
  using Taken = NamedMutex::Taken;
  const std::string locks = temp_.Child("locks");
  const std::string name = "AES Encrypt Synronous";
  enum class Other { kLivesOn, kGoesBeforeTheTake, kNone };
  struct Case {
    const char* what;
    Other other;  // another object of the name, beside the holder's own
  } cases[] = {
      {"another object lives on", Other::kLivesOn},
      {"another object went after the holder ended", Other::kGoesBeforeTheTake},
      {"no object lived when the holder ended", Other::kNone},
  };
  const size_t known_before = NamedMutex::KnownNames();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<NamedMutex> other;
    if (c.other != Other::kNone) other.emplace(name, locks);
    // The holder's object goes, then its thread ends holding the mutex.
    OnANewThread([&] {
      NamedMutex own(name, locks);
      ASSERT_TRUE(own.Lock());
    });
    EXPECT_TRUE(OtherProcessCanLock(locks + "/" + name + ".lock"));
    if (c.other == Other::kGoesBeforeTheTake) other.reset();
    EXPECT_EQ(NamedMutex::KnownNames(), known_before + 1);  // kept until it is told
    {
      NamedMutex next(name, locks, std::chrono::milliseconds(0));
      EXPECT_EQ(TryOnANewThread(next), Taken::kAbandoned);
      EXPECT_EQ(TryOnANewThread(next), Taken::kYes);
    }
    other.reset();
    EXPECT_EQ(NamedMutex::KnownNames(), known_before);
  }
}

// A name is forgotten once it has no object and no holder, so names used once do not pile up; a
// thread holding it past its object keeps it.
TEST_F(DeviceNamedMutex, ANameIsForgottenOnceNothingHoldsIt) {
  const std::string locks = temp_.Child("locks");
  const size_t known_before = NamedMutex::KnownNames();
  for (int i = 0; i < 100; ++i) {
    NamedMutex mutex("name " + std::to_string(i), locks);
    ASSERT_TRUE(mutex.Lock());
    mutex.Unlock();
  }
  EXPECT_EQ(NamedMutex::KnownNames(), known_before);
  auto first = std::make_unique<NamedMutex>("Sign Synronous", locks);
  ASSERT_TRUE(first->Lock());
  first.reset();
  EXPECT_EQ(NamedMutex::KnownNames(), known_before + 1);
  {
    NamedMutex second("Sign Synronous", locks);
    EXPECT_TRUE(second.Unlock());
  }
  EXPECT_EQ(NamedMutex::KnownNames(), known_before);
}

TEST_F(DeviceNamedMutex, AbandonedByADeadProcessGoesToTheNextWaiter) {
  NamedMutex mutex("Sign Synronous");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    NamedMutex held("Sign Synronous");
    ::_exit(held.Lock() ? 0 : 1);  // dies holding it
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(mutex.Lock());
  mutex.Unlock();
}

// The lock folder is shared by every user (sticky, like /run/lock): a lock file one user made is
// taken by another, in either order.
TEST_F(DeviceNamedMutex, ALockFileOneUserMadeIsTakenByAnother) {
  const std::string locks = temp_.Child("locks");
  ASSERT_EQ(::chmod(temp_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(locks.c_str(), 01777), 0);
  NamedMutex mutex("Sign Synronous");
  for (bool made_by_this_user : {true, false}) {
    SCOPED_TRACE(made_by_this_user ? "made here" : "made by the other user");
    ::unlink(mutex.path().c_str());
    if (made_by_this_user) {
      ASSERT_TRUE(mutex.Lock());
      mutex.Unlock();
    }
    const int result = ovdev_test::RunUnprivileged(locks, [&] {
      NamedMutex other("Sign Synronous", locks);
      if (!other.Lock()) return false;
      other.Unlock();
      return true;
    });
    if (result == 3) GTEST_SKIP() << "the temp folder is out of an unprivileged user's reach";
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(mutex.Lock());
    mutex.Unlock();
    struct stat info;
    ASSERT_EQ(::stat(mutex.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);  // a lock needs no one's write access
  }
}

TEST_F(DeviceNamedMutex, NoLockFolderMeansTheGuardedOperationsFail) {
  DeviceSettings settings = GetDeviceSettings();
  settings.lock_dir = temp_.Child("missing");
  SetDeviceSettings(settings);
  NamedMutex mutex("Sign Synronous");
  EXPECT_FALSE(mutex.Lock());
  {
    NamedMutexLock lock(mutex);
    EXPECT_FALSE(lock.locked());
  }
  KeyedRecordFile file;
  file.SetPath(temp_.Child("store.dat"));
  EXPECT_EQ(file.Write(1, "abc", 3), E_FAIL);
  std::string read;
  EXPECT_EQ(file.Read(1, &read), E_FAIL);
  EXPECT_FALSE(EncodeRecordPayload(std::string(16, 'a')));
  EXPECT_TRUE(EncodeRecordPayload(std::string(15, 'a')));  // no cipher step, no lock
}

}  // namespace
}  // namespace ovdev
