#include "ui/animation/timer_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "testing/wait.h"
#include "winshim/test.h"
#include "winshim/windows.h"

namespace {

using obase::WeakFlag;
using ui::TimerManager;

constexpr int kForever = -1;

std::vector<UINT> ArmedDelays() { return winshim::test::MultimediaTimerDelays(); }

// The UI thread is the test's own thread: it owns the manager's window and pumps its wakes.
class TimerManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winshim::test::SetManualClock(true);
    manager_ = TimerManager::Instance();
  }
  void TearDown() override {
    // Owners go away; passes drop their entries until the multimedia timer stops.
    owners_.clear();
    for (int i = 0; i < 8 && !ArmedDelays().empty(); ++i) AdvanceAndWake(ArmedDelays().front());
    EXPECT_TRUE(ArmedDelays().empty());
    winshim::test::SetManualClock(false);
  }

  std::weak_ptr<WeakFlag> NewOwner() {
    owners_.push_back(std::make_shared<WeakFlag>());
    return owners_.back();
  }

  // Moves the clock, waits for the multimedia timer's wake message and handles it.
  void AdvanceAndWake(UINT milliseconds) {
    winshim::test::AdvanceClock(milliseconds);
    DWORD thread = GetCurrentThreadId();
    ASSERT_TRUE(ov_testing::WaitUntil([thread] {
      return winshim::test::CountPostedMessages(thread, ui::kTimerWakeMessage) > 0;
    }));
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }

  TimerManager* manager_ = nullptr;
  std::vector<std::shared_ptr<WeakFlag>> owners_;
};

TEST_F(TimerManagerTest, MovesThroughFastSlowAndStoppedStates) {
  int calls = 0;
  auto far_owner = NewOwner();
  manager_->AddTimer(
      far_owner, [&] { ++calls; }, 3000, kForever);
  EXPECT_EQ(ArmedDelays(), std::vector<UINT>{16});

  // The only entry is more than a second away: one system timer period to reach it, plus 2 ms.
  AdvanceAndWake(16);
  EXPECT_EQ(ArmedDelays(), std::vector<UINT>{3000 - 16 + 2});
  EXPECT_EQ(calls, 0);

  // A near timer brings the fast rate back at once.
  int near_calls = 0;
  auto near_owner = NewOwner();
  manager_->AddTimer(
      near_owner, [&] { ++near_calls; }, 50, kForever);
  EXPECT_EQ(ArmedDelays(), std::vector<UINT>{16});

  // The pass that drops the last entry stops the system timer; the next timer starts it again.
  owners_.clear();
  AdvanceAndWake(3000);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(near_calls, 0);
  EXPECT_TRUE(ArmedDelays().empty());
  manager_->AddTimer(
      NewOwner(), [] {}, 50, kForever);
  EXPECT_EQ(ArmedDelays(), std::vector<UINT>{16});
}

TEST_F(TimerManagerTest, AShortTimerFiresOnEachWakeOnTheUiThread) {
  std::vector<std::thread::id> threads;
  manager_->AddTimer(
      NewOwner(), [&] { threads.push_back(std::this_thread::get_id()); }, 5, kForever);
  AdvanceAndWake(16);
  AdvanceAndWake(16);
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[0], std::this_thread::get_id());
  EXPECT_EQ(threads[1], std::this_thread::get_id());
}

TEST_F(TimerManagerTest, ADeadOwnersEntryIsDroppedWithoutACall) {
  int dead_calls = 0;
  int live_calls = 0;
  manager_->AddTimer(
      NewOwner(), [&] { ++dead_calls; }, 5, kForever);
  manager_->AddTimer(
      NewOwner(), [&] { ++live_calls; }, 5, kForever);
  owners_.front().reset();
  AdvanceAndWake(16);
  AdvanceAndWake(16);
  EXPECT_EQ(dead_calls, 0);
  EXPECT_EQ(live_calls, 2);
}

TEST_F(TimerManagerTest, ALateEntryFiresOnceAndIsNextDueOnePeriodAfterThatPass) {
  int calls = 0;
  manager_->AddTimer(
      NewOwner(), [&] { ++calls; }, 50, kForever);
  AdvanceAndWake(500);
  EXPECT_EQ(calls, 1);
  AdvanceAndWake(16);
  AdvanceAndWake(16);
  AdvanceAndWake(16);
  EXPECT_EQ(calls, 1);
  AdvanceAndWake(16);
  EXPECT_EQ(calls, 2);
}

TEST_F(TimerManagerTest, EntriesDueAtTheSameTickFireInTheSamePass) {
  int first = 0;
  int second = 0;
  auto owner = NewOwner();
  manager_->AddTimer(
      owner, [&] { ++first; }, 10, kForever);
  manager_->AddTimer(
      owner, [&] { ++second; }, 10, kForever);
  AdvanceAndWake(16);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST_F(TimerManagerTest, CountedRepetitionsEndTheEntry) {
  int calls = 0;
  manager_->AddTimer(
      NewOwner(), [&] { ++calls; }, 5, 3);
  for (int i = 0; i < 3; ++i) AdvanceAndWake(16);
  EXPECT_EQ(calls, 3);
  // The pass that ran the last repetition emptied the heap and stopped the system timer.
  EXPECT_TRUE(ArmedDelays().empty());
}

TEST_F(TimerManagerTest, AZeroElapseFiresOncePerPassInsteadOfLoopingForever) {
  int calls = 0;
  manager_->AddTimer(
      NewOwner(), [&] { ++calls; }, 0, kForever);
  AdvanceAndWake(16);
  EXPECT_EQ(calls, 1);
  AdvanceAndWake(16);
  EXPECT_EQ(calls, 2);
}

TEST_F(TimerManagerTest, ATimerAddedByACallbackWaitsForALaterPass) {
  int inner_calls = 0;
  auto owner = NewOwner();
  manager_->AddTimer(
      owner,
      [&] {
        if (inner_calls == 0)
          manager_->AddTimer(
              owner, [&] { ++inner_calls; }, 5, 1);
      },
      5, 1);
  AdvanceAndWake(16);
  EXPECT_EQ(inner_calls, 0);
  AdvanceAndWake(16);
  EXPECT_EQ(inner_calls, 1);
}

// Runs after the manager's destructor: it was registered before the manager existed.
void ExitFailingWhileATimerRuns() {
  if (!winshim::test::MultimediaTimerDelays().empty()) std::_Exit(3);
}

TEST(TimerManagerTeardownTest, TheSystemTimerIsJoinedBeforeTheProcessTearsDown) {
  EXPECT_EXIT(
      {
        std::atexit(&ExitFailingWhileATimerRuns);
        auto owner = std::make_shared<WeakFlag>();
        TimerManager::Instance()->AddTimer(
            owner, [] {}, 5, kForever);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
