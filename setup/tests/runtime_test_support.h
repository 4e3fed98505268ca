#pragma once

// Shared helpers of the runtime tests (threads, loops, pumps): bounded waits and a fixture with an
// AtExitManager and the manual clock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/util/at_exit.h"
#include "winshim/test.h"

namespace runtime_test {

// Waits for a condition another thread makes true; false after 10 s of real time.
template <typename Condition>
bool Eventually(Condition condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { winshim::test::SetManualClock(true); }
  void TearDown() override { winshim::test::SetManualClock(false); }

  obase::AtExitManager at_exit_;
};

}  // namespace runtime_test
