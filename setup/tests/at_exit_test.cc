/*
 * Checks AtExitManager with closures that append letters to a string, so the string spells the
 * order in which they ran. Each test points g_order at its own local string and puts its managers
 * in an inner block, because closures run at the closing brace.
 */
#include "setup_base/util/at_exit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "setup_base/log/log.h"
#include "testing/temp_dir.h"

namespace {

using obase::AtExitManager;

// Dangles once a test has returned, so a new test must set it before any closure can run.
std::string* g_order = nullptr;

void Append(void* text) { *g_order += static_cast<const char*>(text); }

void RegisterLate(void*) {
  *g_order += "x";
  // Called from inside the manager's destructor on the same thread, so lock_ is taken a second
  // time; a plain mutex would not allow that.
  AtExitManager::RegisterCallback(&Append, const_cast<char*>("L"));
}

TEST(AtExitManager, RunsLastRegisteredFirst) {
  std::string order;
  g_order = &order;
  {
    AtExitManager manager;
    AtExitManager::RegisterCallback(&Append, const_cast<char*>("A"));
    AtExitManager::RegisterCallback(&Append, const_cast<char*>("B"));
    AtExitManager::RegisterCallback(&Append, const_cast<char*>("C"));
    // Registering alone runs nothing.
    EXPECT_EQ(order, "");
  }
  EXPECT_EQ(order, "CBA");
}

TEST(AtExitManager, ClosureRegisteredDuringTheRunAlsoRunsAndRunsNext) {
  std::string order;
  g_order = &order;
  {
    AtExitManager manager;
    AtExitManager::RegisterCallback(&Append, const_cast<char*>("A"));
    AtExitManager::RegisterCallback(&RegisterLate, nullptr);
  }
  // RegisterLate is on top and writes x; the L it adds then lies above A, which gives x, L, A.
  EXPECT_EQ(order, "xLA");
}

TEST(AtExitManager, NestedManagerRunsOnlyItsOwnThenHandsBack) {
  std::string order;
  g_order = &order;
  {
    AtExitManager outer;
    AtExitManager::RegisterCallback(&Append, const_cast<char*>("O"));
    {
      AtExitManager inner;
      AtExitManager::RegisterCallback(&Append, const_cast<char*>("I"));
    }
    EXPECT_EQ(order, "I");
    AtExitManager::RegisterCallback(&Append, const_cast<char*>("P"));
  }
  EXPECT_EQ(order, "IPO");
}

TEST(AtExitManager, RegisteringWithoutAManagerLogsAndNeverRuns) {
  ov_testing::TempDir dir;
  std::string path = dir.Child("log.txt");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ASSERT_GE(fd, 0);
  obase::Log_Impl::GetInstance()->SetLogDescriptor(fd);
  obase::Log_Impl::GetInstance()->SetLevel(obase::LV_ASS);
  std::string order;
  g_order = &order;
  AtExitManager::RegisterCallback(&Append, const_cast<char*>("A"));
  {
    AtExitManager manager;  // A later manager does not pick it up either.
  }
  EXPECT_EQ(order, "");
  close(fd);
  std::string contents;
  ASSERT_TRUE(ov_testing::ReadFile(path, &contents));
  EXPECT_NE(contents.find("Tried to RegisterCallback without an AtExitManager"), std::string::npos);
  EXPECT_NE(contents.find("LV_ASS"), std::string::npos);
}

}  // namespace
