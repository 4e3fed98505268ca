/*
 * Exercises the shim's multimedia timers on the manual clock. A test sets a timer, moves the clock
 * and then polls with WaitUntil, because the callback runs on the timer's own thread and may come
 * after AdvanceClock has returned. Callbacks report through two atomics that SetUp clears before
 * each test. Killing a timer before the final count makes that count definite.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "testing/wait.h"
#include "winshim/mmsystem.h"
#include "winshim/test.h"

namespace {

std::atomic<int> g_calls{0};
std::atomic<UINT> g_killed_from_callback{0};

// Adds the user value given to timeSetEvent, so a test that passes 1 counts calls and also proves
// that the value arrives.
void CountCall(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  g_calls.fetch_add(static_cast<int>(user));
}

// Moves the clock on by one period on its first call, as a test does once the callback's
// message is seen, while the timer's thread is still returning from the callback.
void AdvanceAPeriodOnFirstCall(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  // fetch_add returns the old count, so just the first call sees 0. Moving the clock on every call
  // would make each call bring on the next.
  if (g_calls.fetch_add(1) == 0) winshim::test::AdvanceClock(16);
}

void KillItself(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  g_calls.fetch_add(1);
  // Stores 0 when the kill is refused, which cannot match a real id. This runs on the timer's
  // thread, where a kill that joined that thread would wait for itself.
  g_killed_from_callback.store(timeKillEvent(id) == TIMERR_NOERROR ? id : 0);
}

class MultimediaTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls = 0;
    g_killed_from_callback = 0;
    winshim::test::SetManualClock(true);
  }
  void TearDown() override { winshim::test::SetManualClock(false); }
};

TEST_F(MultimediaTimerTest, PeriodicTimerFiresOncePerPeriodOnTheManualClock) {
  UINT id = timeSetEvent(16, 1, &CountCall, 1, TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(winshim::test::MultimediaTimerDelays(), std::vector<UINT>{16});
  // Two moves, 15 + 1, reach the period exactly, so time has to add up across moves from the
  // moment the timer was set.
  winshim::test::AdvanceClock(15);
  winshim::test::AdvanceClock(1);
  ASSERT_TRUE(ov_testing::WaitUntil([] { return g_calls.load() == 1; }));
  winshim::test::AdvanceClock(16);
  ASSERT_TRUE(ov_testing::WaitUntil([] { return g_calls.load() == 2; }));
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  EXPECT_TRUE(winshim::test::MultimediaTimerDelays().empty());
}

TEST_F(MultimediaTimerTest, AKilledTimerNeverCallsAgain) {
  UINT id = timeSetEvent(16, 1, &CountCall, 1, TIME_PERIODIC);
  winshim::test::AdvanceClock(16);
  ASSERT_TRUE(ov_testing::WaitUntil([] { return g_calls.load() == 1; }));
  // The join inside timeKillEvent means no call can still be on its way.
  ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  int after_kill = g_calls.load();
  // Another 320 ms, twenty periods, for a timer that must stay silent.
  for (int i = 0; i < 20; ++i) winshim::test::AdvanceClock(16);
  EXPECT_EQ(g_calls.load(), after_kill);
}

TEST_F(MultimediaTimerTest, ALateWakeFiresOnceWithoutCatchingUp) {
  UINT id = timeSetEvent(16, 1, &CountCall, 1, TIME_PERIODIC);
  // A single move of 160 ms makes ten periods due at once; one call is made and the other nine are
  // dropped. The kill comes before the exact count so that no later call can change it.
  winshim::test::AdvanceClock(16 * 10);
  ASSERT_TRUE(ov_testing::WaitUntil([] { return g_calls.load() >= 1; }));
  ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  EXPECT_EQ(g_calls.load(), 1);
}

TEST_F(MultimediaTimerTest, TimeMovedOnDuringTheCallbackIsNotALateWake) {
  // The first call, at 16 ms, moves the clock to 32. The second leaves it alone, so the count
  // settles at 2.
  UINT id = timeSetEvent(16, 1, &AdvanceAPeriodOnFirstCall, 0, TIME_PERIODIC);
  winshim::test::AdvanceClock(16);
  // The second period is due when the first call returns: it fires without another move.
  EXPECT_TRUE(ov_testing::WaitUntil([] { return g_calls.load() == 2; }));
  ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
}

TEST_F(MultimediaTimerTest, ATimerMayKillItselfFromItsCallback) {
  UINT id = timeSetEvent(5, 1, &KillItself, 0, TIME_PERIODIC);
  winshim::test::AdvanceClock(5);
  // Waits for the stored id and not for g_calls, which goes up before the kill has been made.
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return g_killed_from_callback.load() == id; }));
  EXPECT_TRUE(winshim::test::MultimediaTimerDelays().empty());
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
}

TEST_F(MultimediaTimerTest, RefusesWhatCannotBeATimer) {
  struct Case {
    const char* what;
    UINT delay;
    LPTIMECALLBACK callback;
  };
  const Case cases[] = {
      {"zero delay", 0, &CountCall},
      {"no callback", 16, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(timeSetEvent(c.delay, 1, c.callback, 1, TIME_PERIODIC), 0u);
  }
  EXPECT_TRUE(winshim::test::MultimediaTimerDelays().empty());
  // 0 is what timeSetEvent returns on failure, so it is refused like an id that was never given
  // out.
  EXPECT_EQ(timeKillEvent(0), TIMERR_NOCANDO);
  EXPECT_EQ(timeKillEvent(0xDEAD), TIMERR_NOCANDO);
}

}  // namespace
