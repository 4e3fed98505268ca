/*
 * Tests the library's threads, condition, spin lock and per-thread value registry against real
 * threads. Thread bodies report through a counter, an atomic or a plain variable read after the
 * join, and the test waits for that report instead of sleeping a guessed time. Where a call must
 * return early, it is given a 600 s wait and a 60 s limit, so a slow machine still passes while a
 * wait run to its end fails. The registry test drives the tick by a fake clock, since its sweep is
 * 30 minutes apart.
 */
#include "thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "alog_util.h"
#include "test_support.h"
#include "testing/wait.h"
#include "thread_value_registry.h"

namespace {

// A count the test can wait for with a deadline.
class Counter {
 public:
  void Add() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    // Notified under the lock, so a waiter cannot return from WaitFor before this call is done
    // with the condition variable.
    changed_.notify_all();
  }
  bool WaitFor(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The count is checked before sleeping, so an Add that came first is not missed. A count above
    // the target passes too, which is why the tests compare count() exactly afterwards. False
    // means 10 s went by.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(Thread, DelayedStartOutlivesItsObjectAndRunsOnce) {
  // The functor holds its own reference, so a run that came later than the 10 s wait would still
  // find a living counter.
  auto counter = std::make_shared<Counter>();
  {
    Thread thread(new RunnableFunctor([counter] { counter->Add(); }));
    EXPECT_EQ(thread.start_after(30), 0);
  }
  EXPECT_TRUE(counter->WaitFor(1));
  EXPECT_EQ(counter->count(), 1);
}

TEST(Thread, StartOnRunningThreadDoesNothing) {
  std::mutex gate;
  // Held by the test until the second start() has been made: the body counts, then blocks here, so
  // that start() surely meets a running thread.
  gate.lock();
  Counter counter;
  Thread thread(new RunnableFunctor([&] {
    counter.Add();
    std::lock_guard<std::mutex> wait(gate);
  }));
  EXPECT_EQ(thread.start(), 0);
  ASSERT_TRUE(counter.WaitFor(1));
  EXPECT_EQ(thread.start(), 0);
  EXPECT_TRUE(thread.isruning());
  gate.unlock();
  thread.join();
  EXPECT_FALSE(thread.isruning());
  EXPECT_EQ(counter.count(), 1);
  // Ended: it can run again.
  EXPECT_EQ(thread.start(), 0);
  thread.join();
  EXPECT_EQ(counter.count(), 2);
}

TEST(Thread, CancelledDelayedStartNeverRuns) {
  Counter counter;
  Thread thread(new RunnableFunctor([&] { counter.Add(); }), /*outside_join=*/true);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(thread.start_after(600000), 0);
  thread.cancel_after();
  thread.join();
  // Had the cancel not ended the delay, join() would have lasted the whole 600 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  EXPECT_EQ(counter.count(), 0);
  EXPECT_FALSE(thread.isruning());
}

TEST(Condition, InAdvanceNotificationIsKeptForNextWait) {
  Condition condition;
  condition.notifyAll(true);
  const auto started = std::chrono::steady_clock::now();
  condition.wait(600000);  // returns at once
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST(Condition, OrdinaryNotificationWithoutWaiterIsLost) {
  Condition condition;
  condition.notifyAll();
  const auto started = std::chrono::steady_clock::now();
  // The notice above found no waiter and was not kept, so this wait has to run its full 50 ms.
  condition.wait(50);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
}

// A delayed start waits its whole delay, also one shorter than a millisecond is left of.
TEST(Thread, DelayedStartRunsNoEarlierThanItsDelay) {
  using Clock = std::chrono::steady_clock;
  for (long delay : {1L, 2L, 7L, 30L}) {
    SCOPED_TRACE(delay);
    // A plain variable is enough: the thread writes it and the test reads it only after join(),
    // which orders the two.
    Clock::time_point ran;
    Thread thread(new RunnableFunctor([&] { ran = Clock::now(); }), /*outside_join=*/true);
    // Taken before start_after, so the time spent in the call can only lengthen the measured span,
    // not hide an early run.
    const Clock::time_point started = Clock::now();
    ASSERT_EQ(thread.start_after(delay), 0);
    thread.join();
    EXPECT_GE(ran - started, std::chrono::milliseconds(delay));
  }
}

TEST(Condition, WakesWaiter) {
  Condition condition;
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    condition.wait(600000);
    woke = true;
  });
  // Keep notifying until the waiter has gone through: an early notice may find no waiter.
  ov_testing::WaitUntil([&] {
    condition.notifyAll();
    return woke.load();
  });
  waiter.join();
  EXPECT_TRUE(woke);
}

TEST(SpinLock, ExcludesOtherThreads) {
  SpinLock lock;
  // Deliberately not atomic: only the spin lock keeps two increments apart. A lost one would leave
  // the sum below 4 * 20000 = 80000.
  long total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        ScopedSpinLock held(lock);
        ++total;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(total, 80000);
}

// Release is passed as a plain function pointer and can capture nothing, so it notes the released
// addresses in this shared set. The values are locals of the test, so nothing is freed.
std::set<void*>& Released() {
  static std::set<void*> released;
  return released;
}
void Release(void* value) { Released().insert(value); }

TEST(ThreadValueRegistry, SweepReleasesValuesOfEndedThreadsOnly) {
  alog_test::FakeClock clock(1000, 1000000000);
  // Both threads register under the address of this one variable, each with a value of its own.
  static int slot;
  int dead_value = 0;
  int live_value = 0;
  alog_register_thread_value(&slot, &Release, &live_value);  // notes the tick at least once
  int64_t dead_tid = 0;
  std::thread([&] {
    dead_tid = alog_tid();
    alog_register_thread_value(&slot, &Release, &dead_value);
  }).join();
  // A joined thread stays listed among the process's tasks for a moment on a busy machine, and the
  // sweep goes by that list.
  const std::string dead_task = "/proc/self/task/" + std::to_string(dead_tid);
  // The sweep would take a task still listed for a living thread and keep its value.
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return access(dead_task.c_str(), F_OK) != 0; }));
  EXPECT_TRUE(Released().empty());
  // One millisecond short of 30 minutes (1800000 ms). The next step adds a full hour, and the
  // registration after it is the call from which the release of the dead thread's value is
  // expected.
  clock.Advance(0, 1799999);
  alog_register_thread_value(&slot, &Release, &live_value);
  clock.Advance(0, 1800000 * 2);  // at least 30 minutes since any earlier sweep
  alog_register_thread_value(&slot, &Release, &live_value);
  EXPECT_EQ(Released().count(&dead_value), 1u);
  EXPECT_EQ(Released().count(&live_value), 0u);
  // Taken out before live_value, a local, goes out of scope.
  alog_unregister_thread_value(&slot);
}

}  // namespace
