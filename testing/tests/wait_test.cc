#include "testing/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace ov_testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(WaitUntilTest, AConditionAlreadyTrueReturnsAtOnce) {
  int checks = 0;
  EXPECT_TRUE(WaitUntil([&] {
    ++checks;
    return true;
  }));
  EXPECT_EQ(checks, 1);
}

TEST(WaitUntilTest, SeesWhatAnotherThreadMakesTrue) {
  std::atomic<bool> ready{false};
  std::atomic<bool> checked_before{false};
  std::thread setter([&] {
    // Set only after the waiter has looked at least once, so the wait really waits.
    while (!checked_before) std::this_thread::yield();
    ready = true;
  });
  EXPECT_TRUE(WaitUntil([&] {
    checked_before = true;
    return ready.load();
  }));
  setter.join();
}

TEST(WaitUntilTest, ANeverTrueConditionFailsOnceItsLimitHasPassed) {
  const milliseconds limit(50);
  int checks = 0;
  const auto start = steady_clock::now();
  EXPECT_FALSE(WaitUntil(
      [&] {
        ++checks;
        return false;
      },
      limit));
  const auto waited = steady_clock::now() - start;
  EXPECT_GE(waited, limit);
  // Far below the default limit: the given one was kept, not the default.
  EXPECT_LT(waited, kWaitLimit / 2);
  EXPECT_GE(checks, 2);  // looked again at the deadline, not only once
}

}  // namespace
}  // namespace ov_testing
