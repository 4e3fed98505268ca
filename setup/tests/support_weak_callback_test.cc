/*
 * Checks that callbacks tied to an owner or a flag run while it is live and are skipped once it is
 * destroyed or cancelled, whether they are called directly, queued on a loop or posted to another
 * thread. Where a test destroys the owner, its counter lives outside the owner, so a callback that
 * runs too late shows up as a wrong number. Repeated tasks run on a loop in the test's own thread
 * while the test moves the clock by hand, which makes the number of periods exact.
 */
#include "setup_base/callback/support_weak_callback.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime_test_support.h"
#include "setup_base/message_loop/message_loop.h"
#include "setup_base/thread/framework_thread.h"
#include "testing/wait.h"

namespace {

using obase::MessageLoop;
using obase::SupportWeakCallback;
using obase::TimeDelta;
using obase::WeakCallbackFlag;

// The counter is for tests whose owner outlives its callbacks.
class Owner : public SupportWeakCallback {
 public:
  int calls = 0;
};

class WeakCallbackTest : public runtime_test::RuntimeTest {
 protected:
  // Runs the loop until it goes idle, moving the clock `step` ms whenever only delayed work is
  // left, at most `max_steps` times.
  void RunWithClock(MessageLoop& loop, int step, int max_steps) {
    // The loop runs before each step, so that a repeated task has set its next delay before the
    // clock moves. The run after the last step handles what that step made due.
    for (int i = 0; i < max_steps; ++i) {
      RunUntilIdle(loop);
      winshim::test::AdvanceClock(step);
    }
    RunUntilIdle(loop);
  }
  static void RunUntilIdle(MessageLoop& loop) {
    // The quit flag is set by a task, so work queued earlier gets its turn first.
    loop.PostNonNestableTask([&loop] { loop.run_record()->quit_received = true; });
    loop.RunWithDispatcher(nullptr);
  }
};

TEST_F(WeakCallbackTest, CallbackOfALiveOwnerRuns) {
  Owner owner;
  auto callback = owner.ToWeakCallback([&owner] { ++owner.calls; });
  callback();
  callback();
  EXPECT_EQ(owner.calls, 2);
}

TEST_F(WeakCallbackTest, QueuedCallbackOfADestroyedOwnerDoesNothing) {
  MessageLoop loop;
  int calls = 0;
  auto owner = std::make_unique<Owner>();
  loop.PostTask(owner->ToWeakCallback([&calls] { ++calls; }));
  // The callback is queued but has not run yet; the owner has to die in between.
  owner.reset();
  RunUntilIdle(loop);
  EXPECT_EQ(calls, 0);
}

TEST_F(WeakCallbackTest, WeakCallbackPassesArgumentsAndGivesADefaultResultWhenDead) {
  auto owner = std::make_unique<Owner>();
  auto twice = owner->ToWeakCallback([](int v) { return v * 2; });
  EXPECT_EQ(twice(21), 42);
  owner.reset();
  // A dead callback still has to return something: an int comes back as 0, not as 42.
  EXPECT_EQ(twice(21), 0);
  EXPECT_TRUE(twice.Expired());
}

// Cancel cuts off the callbacks made so far, but the flag stays usable: HasUsed turns false, and
// the next callback is live again.
TEST_F(WeakCallbackTest, CancelSkipsEarlierCallbacksAndNotLaterOnes) {
  WeakCallbackFlag flag;
  int before = 0;
  int after = 0;
  auto early = flag.ToWeakCallback([&before] { ++before; });
  EXPECT_TRUE(flag.HasUsed());
  flag.Cancel();
  EXPECT_FALSE(flag.HasUsed());
  auto late = flag.ToWeakCallback([&after] { ++after; });
  early();
  late();
  EXPECT_EQ(before, 0);
  EXPECT_EQ(after, 1);
}

// The check for a live owner must not hide an empty closure: calling it throws as a plain
// std::function would.
TEST_F(WeakCallbackTest, LiveFlagWithAnEmptyClosureRaisesTheBadCallError) {
  Owner owner;
  auto callback = owner.ToWeakCallback(obase::StdClosure());
  EXPECT_THROW(callback(), std::bad_function_call);
}

// The callback follows the object that made it. The copy is still alive when it is called, and
// that must not keep it running.
TEST_F(WeakCallbackTest, CopiedOwnerDoesNotShareTheFlag) {
  int calls = 0;
  auto original = std::make_unique<Owner>();
  auto callback = original->ToWeakCallback([&calls] { ++calls; });
  Owner copy(*original);
  original.reset();
  callback();
  EXPECT_EQ(calls, 0);
}

TEST_F(WeakCallbackTest, RepeatedTaskRunsTheRequestedNumberOfTimes) {
  struct Case {
    int times;
    int expected_runs;
  };
  // -1 and 0 never stop on their own: they are counted over 20 periods.
  const std::vector<Case> cases = {{1, 1}, {3, 3}, {-1, 20}, {0, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.times);
    // A new loop and owner for each case, so that a task still repeating does not count into the
    // next one.
    MessageLoop loop;
    Owner owner;
    owner.PostRepeatedTask([&owner] { ++owner.calls; }, TimeDelta::FromMilliseconds(16), c.times);
    RunUntilIdle(loop);
    EXPECT_EQ(owner.calls, 0);  // Nothing before the first delay.
    // 20 steps of 16 ms are 20 periods: the endless cases run in each, while the case of 3 stops
    // and lets 17 pass.
    RunWithClock(loop, 16, 20);
    EXPECT_EQ(owner.calls, c.expected_runs);
  }
}

TEST_F(WeakCallbackTest, RepeatedTaskStopsWhenItsOwnerDies) {
  MessageLoop loop;
  int calls = 0;
  auto owner = std::make_unique<Owner>();
  owner->PostRepeatedTask([&calls] { ++calls; }, TimeDelta::FromMilliseconds(10), -1);
  RunWithClock(loop, 10, 3);
  EXPECT_EQ(calls, 3);
  owner.reset();
  RunWithClock(loop, 10, 5);
  EXPECT_EQ(calls, 3);
}

TEST_F(WeakCallbackTest, RepeatedTaskThatDestroysItsOwnerIsNotPostedAgain) {
  MessageLoop loop;
  int calls = 0;
  // A raw pointer, because the task itself deletes the owner. The repeat must find the owner gone
  // after the closure returns; a second run would delete it twice.
  auto* owner = new Owner();
  owner->PostRepeatedTask(
      [&calls, owner] {
        ++calls;
        delete owner;
      },
      TimeDelta::FromMilliseconds(10), -1);
  RunWithClock(loop, 10, 5);
  EXPECT_EQ(calls, 1);
}

TEST_F(WeakCallbackTest, CancelledFlagStopsARepeatingTask) {
  MessageLoop loop;
  WeakCallbackFlag flag;
  int calls = 0;
  flag.PostRepeatedTask(
      [&] {
        // Cancelled from inside the second run, so the four periods left of the six must add
        // nothing.
        if (++calls == 2) flag.Cancel();
      },
      TimeDelta::FromMilliseconds(10), -1);
  RunWithClock(loop, 10, 6);
  EXPECT_EQ(calls, 2);
}

TEST_F(WeakCallbackTest, WeakCallbackPostedAcrossThreadsIsDroppedAfterTheOwnerDies) {
  runtime_test::Worker worker(2);
  ASSERT_TRUE(worker.Start());
  std::atomic<bool> gate{false};
  std::atomic<int> calls{0};
  auto owner = std::make_unique<Owner>();
  // Holds the worker until the gate opens. The owner is destroyed before that, so the callback
  // behind this task cannot run while the owner is still alive.
  obase::ThreadManager::PostTask(2, [&] {
    while (!gate) std::this_thread::yield();
  });
  // A successful post even though it will be skipped.
  EXPECT_TRUE(obase::ThreadManager::PostTask(2, owner->ToWeakCallback([&] { ++calls; })));
  owner.reset();
  gate = true;
  worker.Stop();
  EXPECT_EQ(calls.load(), 0);
}

// The first weak callbacks of a fresh owner are made on many threads released at the same moment:
// all of them must share one flag and run (a callback bound to a flag that another thread replaced
// would be dropped silently).
TEST_F(WeakCallbackTest, FirstCallbacksPostedAtOnceFromManyThreadsAllRun) {
  // Only an owner's first callbacks can race to create the flag, so each round takes a new owner
  // and gives the race another chance.
  constexpr int kRounds = 50;
  constexpr int kPosters = 16;
  runtime_test::Worker worker(2);
  ASSERT_TRUE(worker.Start());
  for (int round = 0; round < kRounds; ++round) {
    Owner owner;
    std::atomic<int> ran{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> posters;
    for (int i = 0; i < kPosters; ++i) {
      posters.emplace_back([&] {
        // The test waits until all 16 threads have reached this point and then releases them
        // together.
        ++ready;
        while (!go) std::this_thread::yield();
        obase::ThreadManager::PostTask(2, owner.ToWeakCallback([&ran] { ++ran; }));
      });
    }
    while (ready < kPosters) std::this_thread::yield();
    go = true;
    for (auto& poster : posters) poster.join();
    // The wait belongs inside the round: `owner` has to live until all 16 callbacks have run, or
    // late ones would be skipped as expired.
    ASSERT_TRUE(ov_testing::WaitUntil([&] { return ran.load() == kPosters; }))
        << "round " << round << ": " << ran.load() << " ran";
  }
}

}  // namespace
