#pragma once

// The fixture of the runtime tests (threads, loops, pumps): an AtExitManager and the manual clock.

#include <gtest/gtest.h>

#include "base/util/at_exit.h"
#include "winshim/test.h"

namespace runtime_test {

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { winshim::test::SetManualClock(true); }
  void TearDown() override { winshim::test::SetManualClock(false); }

  obase::AtExitManager at_exit_;
};

}  // namespace runtime_test
