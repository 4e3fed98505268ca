#pragma once

// The fixture of the runtime tests (threads, loops, pumps): an AtExitManager and the manual clock;
// and a worker thread registered under an identifier.

#include <gtest/gtest.h>

#include "setup_base/thread/framework_thread.h"
#include "setup_base/util/at_exit.h"
#include "winshim/test.h"

namespace runtime_test {

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { winshim::test::SetManualClock(true); }
  void TearDown() override { winshim::test::SetManualClock(false); }

  obase::AtExitManager at_exit_;
};

// A framework thread named "worker", registered under `identifier` while its loop runs.
class Worker : public obase::FrameworkThread {
 public:
  explicit Worker(int identifier) : FrameworkThread("worker"), identifier_(identifier) {}
  ~Worker() override { Stop(); }

 protected:
  void Init() override { obase::ThreadManager::RegisterThread(identifier_); }
  void Cleanup() override { obase::ThreadManager::UnregisterThread(); }

 private:
  int identifier_;
};

}  // namespace runtime_test
