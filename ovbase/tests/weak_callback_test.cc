/*
 * Checks that a callback bound to an owner's weak flag runs only while that flag lives, also when
 * another thread runs it. Some tests invoke the callbacks directly; the cross-thread ones post
 * them to a framework thread by its numeric id, then post a further task that signals an event.
 * Results are read after that event, which relies on the thread running its tasks in posting
 * order.
 */
#include "extension/callback/weak_callback.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/synchronization/waitable_event.h"
#include "extension/thread/framework_thread.h"
#include "extension/thread/thread_manager.h"
#include "gtest/gtest.h"

namespace obase {
namespace {

struct Owner : SupportWeakCallback {
  int runs = 0;
};

TEST(WeakCallbackTest, RunsWhileOwnerLivesTwiceIfInvokedTwice) {
  Owner owner;
  auto callback = owner.ToWeakCallback([&owner] { ++owner.runs; });
  callback();
  callback();
  EXPECT_EQ(2, owner.runs);
}

TEST(WeakCallbackTest, OwnerDestroyedBeforeCrossThreadRunSkipsClosure) {
  auto thread = CreateFrameworkThread(7101, "weak_target");
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(thread->WaitUntilThreadStarted());
  base::WaitableEvent gate(true, false), done(false, false);
  // Hold the target busy so the owner dies before the weak callback runs.
  ASSERT_TRUE(ThreadManager::PostTask(7101, [&gate] { gate.Wait(); }));
  std::atomic<bool> ran{false};
  auto owner = std::make_unique<Owner>();
  // Queues behind the gate task and ahead of the done task, so once done is signalled this
  // callback has had its turn, and ran still being false means its closure was skipped.
  EXPECT_TRUE(ThreadManager::PostTask(7101, owner->ToWeakCallback([&ran] { ran = true; })));
  ASSERT_TRUE(ThreadManager::PostTask(7101, [&done] { done.Signal(); }));
  // The owner has to go before the gate opens; the other way round the callback could run while
  // the owner still lives.
  owner.reset();
  gate.Signal();
  EXPECT_TRUE(done.TimedWait(base::TimeDelta::FromSeconds(10)));
  EXPECT_FALSE(ran);
  thread->Stop();
}

// The first weak callbacks of a fresh owner are made on many threads released at the same moment:
// all of them must share one flag and run (a callback bound to a flag that another thread replaced
// would be dropped silently).
TEST(WeakCallbackTest, FirstCallbacksPostedAtOnceFromManyThreadsAllRun) {
  constexpr int kRounds = 50;
  constexpr int kPosters = 16;
  auto thread = CreateFrameworkThread(7102, "weak_first_use");
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(thread->WaitUntilThreadStarted());
  for (int round = 0; round < kRounds; ++round) {
    Owner owner;
    std::atomic<int> ran{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> posters;
    for (int i = 0; i < kPosters; ++i) {
      posters.emplace_back([&] {
        ++ready;
        while (!go) std::this_thread::yield();
        ThreadManager::PostTask(7102, owner.ToWeakCallback([&ran] { ++ran; }));
      });
    }
    while (ready < kPosters) std::this_thread::yield();
    // Set once all 16 posters have counted themselves ready, so their first ToWeakCallback calls
    // overlap closely. A fresh owner in each of the 50 rounds repeats that first use.
    go = true;
    for (auto& poster : posters) poster.join();
    base::WaitableEvent done(false, false);
    // Posted after the joins, so it queues behind all 16 callbacks: when it signals, ran is final
    // and the locals they refer to may leave scope.
    ASSERT_TRUE(ThreadManager::PostTask(7102, [&done] { done.Signal(); }));
    ASSERT_TRUE(done.TimedWait(base::TimeDelta::FromSeconds(10)));
    ASSERT_EQ(kPosters, ran.load()) << "round " << round;
  }
  thread->Stop();
}

TEST(WeakCallbackTest, CancelExpiresOldCallbacksOnly) {
  WeakCallbackFlag flag;
  int old_runs = 0, new_runs = 0;
  auto old_callback = flag.ToWeakCallback([&] { ++old_runs; });
  // Cuts off the callbacks made before it and leaves the flag object usable, so old_runs stays 0
  // while the callback made next takes new_runs to 1.
  flag.Cancel();
  auto new_callback = flag.ToWeakCallback([&] { ++new_runs; });
  old_callback();
  new_callback();
  EXPECT_EQ(0, old_runs);
  EXPECT_EQ(1, new_runs);
  EXPECT_TRUE(old_callback.Expired());
}

TEST(WeakCallbackTest, FlagIsCreatedOnlyWhenAsked) {
  WeakCallbackFlag flag;
  std::weak_ptr<WeakCallbackFlag> first = flag.GetWeakFlag();
  std::weak_ptr<WeakCallbackFlag> second = flag.GetWeakFlag();
  EXPECT_FALSE(first.expired());
  // owner_before compares the shared control blocks, so false in both directions means that both
  // weak pointers refer to the same one.
  EXPECT_FALSE(first.owner_before(second) || second.owner_before(first));  // one flag
  std::weak_ptr<WeakCallbackFlag> never;
  EXPECT_TRUE(never.expired());
}

TEST(WeakCallbackTest, ForwardsArguments) {
  Owner owner;
  int sum = 0;
  auto add = owner.ToWeakCallback([&sum](int a, int b) { sum = a + b; });
  add(2, 5);
  EXPECT_EQ(7, sum);
}

}  // namespace
}  // namespace obase
