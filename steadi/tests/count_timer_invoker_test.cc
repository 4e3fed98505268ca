#include "business/steadi_lbs/count_timer_invoker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "ov_base/base_thread.h"
#include "steadi_test_support.h"
#include "testing/wait.h"

namespace ov_steadi {
namespace {

TEST(CountTimerInvokerTest, TheThirdDeferredRequestRunsTheLatestTask) {
  // Without a task loop only the threshold triggers.
  CountTimerInvoker invoker(3, 1200);
  std::string ran;
  invoker.Invoke([&] { ran += "a"; }, false);
  invoker.Invoke([&] { ran += "b"; }, false);
  EXPECT_EQ(ran, "");
  invoker.Invoke([&] { ran += "c"; }, false);
  EXPECT_EQ(ran, "c");
  invoker.Invoke([&] { ran += "d"; }, false);
  invoker.Invoke([&] { ran += "e"; }, true);  // immediate: the deferred one is dropped
  EXPECT_EQ(ran, "ce");
  invoker.Invoke([&] { ran += "f"; }, false);
  invoker.Invoke([&] { ran += "g"; }, false);
  EXPECT_EQ(ran, "ce");  // the count started again after the immediate run
}

TEST(CountTimerInvokerTest, TheTimerRunsTheLatestDeferredTaskOnceOnItsLoop) {
  auto thread = std::make_shared<ov_base::BaseThread>("lbs service");
  ASSERT_TRUE(thread->Start());
  auto invoker = std::make_shared<CountTimerInvoker>(3, 100);
  std::atomic<int> runs{0};
  std::atomic<bool> on_loop{false};
  std::string ran;
  ASSERT_TRUE(RunOn(thread, [&] {
    invoker->Invoke([&] { ran += "1"; }, false);
    invoker->Invoke(
        [&] {
          ran += "2";
          on_loop = thread->IsCurrentThread();
          ++runs;
        },
        false);
  }));
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return runs.load() == 1; }));
  ASSERT_TRUE(RunOn(thread, [] {}));
  EXPECT_EQ(ran, "2");
  EXPECT_TRUE(on_loop);

  // An immediate request cancels the pending expiry.
  std::atomic<int> deferred{0};
  ASSERT_TRUE(RunOn(thread, [&] {
    invoker->Invoke([&] { ++deferred; }, false);
    invoker->Invoke([] {}, true);
  }));
  // A later deferred run proves the loop passed the cancelled expiry's time.
  std::atomic<int> later{0};
  ASSERT_TRUE(RunOn(thread, [&] { invoker->Invoke([&] { ++later; }, false); }));
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return later.load() == 1; }));
  EXPECT_EQ(deferred.load(), 0);
  ASSERT_TRUE(RunOn(thread, [&] { invoker.reset(); }));
  thread->Stop();
}

TEST(CountTimerInvokerTest, ABurstOfAThousandCoalescesIntoAThirdOfTheCalls) {
  auto thread = std::make_shared<ov_base::BaseThread>("lbs service");
  ASSERT_TRUE(thread->Start());
  auto invoker = std::make_shared<CountTimerInvoker>(3, 1200);
  std::atomic<int> runs{0};
  ASSERT_TRUE(RunOn(thread, [&] {
    for (int i = 0; i < 1000; ++i) invoker->Invoke([&] { ++runs; }, false);
  }));
  EXPECT_EQ(runs.load(), 333);  // every third request
  // The thousandth started the timer again: it runs once more when the period ends.
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return runs.load() == 334; }));
  ASSERT_TRUE(RunOn(thread, [&] { invoker.reset(); }));
  EXPECT_EQ(runs.load(), 334);
  thread->Stop();
}

TEST(CountTimerInvokerTest, ADestroyedInvokerRunsNothing) {
  auto thread = std::make_shared<ov_base::BaseThread>("lbs service");
  ASSERT_TRUE(thread->Start());
  std::atomic<int> runs{0};
  ASSERT_TRUE(RunOn(thread, [&] {
    CountTimerInvoker invoker(3, 50);
    invoker.Invoke([&] { ++runs; }, false);
  }));
  // A fresh invoker on the same loop runs after the dropped one would have.
  std::atomic<int> fresh{0};
  auto second = std::make_shared<CountTimerInvoker>(3, 100);
  ASSERT_TRUE(RunOn(thread, [&] { second->Invoke([&] { ++fresh; }, false); }));
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return fresh.load() == 1; }));
  EXPECT_EQ(runs.load(), 0);
  ASSERT_TRUE(RunOn(thread, [&] { second.reset(); }));
  thread->Stop();
}

}  // namespace
}  // namespace ov_steadi
