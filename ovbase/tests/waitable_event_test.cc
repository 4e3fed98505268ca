/*
 * Checks the two reset modes of WaitableEvent, whose first constructor argument selects manual
 * reset and whose second gives the initial state. Single-threaded cases read the state with waits
 * of zero length, while the others start threads that block in Wait or signal. Those threads may
 * reach Wait before or after the Signal, because a signal sent early is kept.
 */
#include "base/synchronization/waitable_event.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "gtest/gtest.h"
#include "testing/wait.h"

namespace base {
namespace {

TEST(WaitableEventTest, SubMillisecondWaitDoesNotWait) {
  WaitableEvent event(false, false);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.TimedWait(TimeDelta::FromMicroseconds(900)));
  EXPECT_FALSE(event.TimedWait(TimeDelta::FromMilliseconds(-5)));
  // Truncated to 0 ms: the two waits return at once (a generous bound for a loaded machine).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  event.Signal();
  // A wait cut down to 0 ms still looks at the state, so a signal already given is reported.
  EXPECT_TRUE(event.TimedWait(TimeDelta::FromMicroseconds(900)));
}

TEST(WaitableEventTest, SignalBeforeWaitIsKept) {
  WaitableEvent automatic(false, false);
  automatic.Signal();
  automatic.Wait();
  EXPECT_FALSE(automatic.TimedWait(TimeDelta()));  // automatic reset cleared it

  WaitableEvent manual(true, false);
  manual.Signal();
  EXPECT_TRUE(manual.TimedWait(TimeDelta()));
  EXPECT_TRUE(manual.TimedWait(TimeDelta()));
  manual.Reset();
  EXPECT_FALSE(manual.TimedWait(TimeDelta()));

  WaitableEvent initially(true, true);
  EXPECT_TRUE(initially.TimedWait(TimeDelta()));
}

TEST(WaitableEventTest, AutomaticResetWakesExactlyOneWaiter) {
  WaitableEvent event(false, false);
  std::atomic<int> woken{0};
  auto waiter = [&] {
    event.Wait();
    ++woken;
  };
  std::thread a(waiter), b(waiter);
  event.Signal();
  // One wake-up consumes the signal; the other waiter stays asleep until the next one.
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return woken.load() != 0; }));
  EXPECT_EQ(1, woken.load());
  // Sent only after the first wake-up was seen: two signals given before a waiter took one would
  // merge into one, and a join would hang.
  event.Signal();
  a.join();
  b.join();
  EXPECT_EQ(2, woken.load());
}

TEST(WaitableEventTest, ManualResetWakesAllWaiters) {
  WaitableEvent event(true, false);
  std::atomic<int> woken{0};
  std::thread a([&] {
    event.Wait();
    ++woken;
  });
  std::thread b([&] {
    event.Wait();
    ++woken;
  });
  event.Signal();
  a.join();
  b.join();
  EXPECT_EQ(2, woken.load());
}

TEST(WaitableEventTest, HugeDelayWaitsUntilSignalled) {
  WaitableEvent event(false, false);
  std::thread signaller([&] { event.Signal(); });
  // The largest delay must not overflow into a short or negative wait, which could return false
  // before the other thread signals.
  EXPECT_TRUE(event.TimedWait(TimeDelta::Max()));
  signaller.join();
}

}  // namespace
}  // namespace base
