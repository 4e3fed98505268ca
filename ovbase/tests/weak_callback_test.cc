#include "extension/callback/weak_callback.h"

#include <atomic>
#include <memory>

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
  EXPECT_TRUE(ThreadManager::PostTask(7101, owner->ToWeakCallback([&ran] { ran = true; })));
  ASSERT_TRUE(ThreadManager::PostTask(7101, [&done] { done.Signal(); }));
  owner.reset();
  gate.Signal();
  EXPECT_TRUE(done.TimedWait(base::TimeDelta::FromSeconds(10)));
  EXPECT_FALSE(ran);
  thread->Stop();
}

TEST(WeakCallbackTest, CancelExpiresOldCallbacksOnly) {
  WeakCallbackFlag flag;
  int old_runs = 0, new_runs = 0;
  auto old_callback = flag.ToWeakCallback([&] { ++old_runs; });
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
