/*
 * Checks that the holding thread can take a lock again, that other threads are shut out, and that
 * a scoped holder gives the lock back on return or exception. Release is tested from a second
 * thread, because a re-entrant lock would admit its holder anyway.
 */
#include "base/lock.h"

#include <atomic>
#include <stdexcept>
#include <thread>

#include "gtest/gtest.h"

namespace base {
namespace {

// True when another thread can take and give back the lock.
bool FreeForOtherThreads(Lock& lock) {
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    lock.Acquire();
    acquired = true;
    lock.Release();
  });
  other.join();
  return acquired;
}

TEST(LockTest, ReentrantAcquireNeedsMatchingReleases) {
  Lock lock;
  lock.Acquire();
  lock.Acquire();
  lock.Release();
  lock.Release();
  EXPECT_TRUE(FreeForOtherThreads(lock));
}

TEST(LockTest, AutoLockReleasesOnEarlyReturn) {
  Lock lock;
  auto early = [&](bool leave) {
    AutoLock hold(lock);
    if (leave) return 1;
    return 2;
  };
  EXPECT_EQ(1, early(true));
  EXPECT_TRUE(FreeForOtherThreads(lock));
}

TEST(LockTest, AutoLockReleasesOnException) {
  Lock lock;
  try {
    AutoLock hold(lock);
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(FreeForOtherThreads(lock));
}

TEST(LockTest, ExcludesOtherThreads) {
  Lock lock;
  // A plain int, so only the lock keeps the two threads' 20000 increments each from being lost.
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      AutoLock hold(lock);
      ++counter;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(40000, counter);
}

}  // namespace
}  // namespace base
