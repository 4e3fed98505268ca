/*
 * Checks the eased curve of AnimationPlayer: the coefficients it works out from a span, a total
 * time and two ratios, the values along the way, reversal, and the total time it derives from a
 * given acceleration. The fixture uses a manual clock, so time passes when a test moves it.
 * ValueAfter steps the player directly, while AdvanceAndPump goes through the timer manager's wake
 * message. The callbacks record values and completions for the tests to compare.
 */
#include "ui/animation/animation_player.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/wait.h"
#include "ui/animation/timer_manager.h"
#include "winshim/test.h"
#include "winshim/windows.h"

namespace {

using ui::AnimationPlayer;

// A player as the control's alpha fade sets it up.
void SetUpFadeAlpha(AnimationPlayer* player) {
  player->SetStartValue(0);
  player->SetEndValue(255);
  player->SetTotalMillSeconds(300);
  player->SetAccelerationRatio(0.3);
  player->SetDecelerationRatio(0.7);
}

class AnimationPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winshim::test::SetManualClock(true);
    SetUpFadeAlpha(&player_);
    player_.SetCallback([this](int value) { values_.push_back(value); });
    player_.SetCompleteCallback([this] { ++completions_; });
  }
  void TearDown() override {
    // As the player's destruction does: its pending step is dropped.
    player_.Cancel();
    // Let the timer manager drop the cancelled entry and stop its system timer.
    for (int i = 0; i < 4 && !winshim::test::MultimediaTimerDelays().empty(); ++i)
      AdvanceAndPump(winshim::test::MultimediaTimerDelays().front());
    winshim::test::SetManualClock(false);
  }
  // Moves the clock and lets the timer manager's wake run the player's steps.
  void AdvanceAndPump(UINT milliseconds) {
    winshim::test::AdvanceClock(milliseconds);
    DWORD thread = GetCurrentThreadId();
    // The wake may be posted after AdvanceClock returns, so pumping at once could find an empty
    // queue. The second condition ends the wait when no timer is left to post one.
    ov_testing::WaitUntil([thread] {
      return winshim::test::CountPostedMessages(thread, ui::kTimerWakeMessage) > 0 ||
             winshim::test::MultimediaTimerDelays().empty();
    });
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  // Bypasses the message queue by calling Step itself. Calls add up: 90 followed by 210 reads the
  // curve at 90 and at 300 ms.
  int ValueAfter(double milliseconds) {
    winshim::test::AdvanceClock(static_cast<std::uint64_t>(milliseconds));
    player_.Step();
    return player_.GetCurrentValue();
  }

  AnimationPlayer player_;
  std::vector<int> values_;
  int completions_ = 0;
};

TEST_F(AnimationPlayerTest, FadeAlphaEasesThroughTheWorkedExample) {
  player_.PlayForward();
  EXPECT_EQ(player_.GetCurrentValue(), 0);
  // The coefficient multiplies t squared directly. Acceleration lasts 0.3 * 300 = 90 ms, and 255 /
  // 27000 = 0.0094444 covers 0.0094444 * 8100 = 76.5 in it. The speed reached is 2 * 0.0094444 *
  // 90 = 1.7 per ms, and losing it over the other 210 ms takes -1.7 / 420 = -0.0040476.
  EXPECT_NEAR(player_.GetAcceleration(), 255.0 / (0.3 * 90000), 1e-9);
  EXPECT_DOUBLE_EQ(player_.GetAccelerationTime(), 90);
  EXPECT_NEAR(player_.GetLinearSpeed(), 1.7, 1e-9);
  EXPECT_NEAR(player_.GetDeceleration(), -0.0040476, 1e-7);
  // 76.5 is cut to 76. The remaining 210 ms add 1.7 * 210 - 0.0040476 * 44100 = 178.5, which lands
  // on 255.
  EXPECT_EQ(ValueAfter(90), 76);
  EXPECT_EQ(ValueAfter(210), 255);
  EXPECT_FALSE(player_.IsPlaying());
  EXPECT_EQ(completions_, 1);
}

TEST_F(AnimationPlayerTest, OnTheTimerValuesNeverDecreaseAndEndOnceAtTheEndValue) {
  player_.PlayForward();
  for (int i = 0; i < 40 && player_.IsPlaying(); ++i) AdvanceAndPump(16);
  ASSERT_FALSE(values_.empty());
  // Strictly less: a step that leaves the integer value unchanged must not reach the callback.
  for (std::size_t i = 1; i < values_.size(); ++i) EXPECT_LT(values_[i - 1], values_[i]);
  EXPECT_EQ(values_.back(), 255);
  EXPECT_EQ(completions_, 1);
  AdvanceAndPump(100);
  EXPECT_EQ(completions_, 1) << "the timer entry was cancelled";
}

TEST_F(AnimationPlayerTest, EqualStartAndEndCompleteAtOnceWithoutAValue) {
  player_.SetEndValue(0);
  player_.PlayForward();
  EXPECT_EQ(completions_, 1);
  EXPECT_TRUE(values_.empty());
  EXPECT_FALSE(player_.IsPlaying());
}

TEST_F(AnimationPlayerTest, BackwardOnAFreshPlayerPlaysTheWholeRangeDown) {
  player_.PlayBackward();
  EXPECT_EQ(player_.GetElapsedMillSeconds(), 0);
  // The travelled distance is cut to an integer, not the value. After 1 ms it is 0.009, cut to 0,
  // which leaves 255; cutting 254.99 would give 254.
  EXPECT_EQ(ValueAfter(1), 255);
  EXPECT_EQ(ValueAfter(150),
            255 - static_cast<int>(0.0094444444 * 90 * 90 + 1.7 * 61 - 0.0040476190 * 61 * 61));
  EXPECT_EQ(ValueAfter(149), 0);
  EXPECT_EQ(completions_, 1);
}

TEST_F(AnimationPlayerTest, ReversingHalfWayContinuesFromTheMirroredTime) {
  player_.PlayForward();
  ValueAfter(100);
  player_.PlayBackward();
  // Turning round mirrors the time: 100 of 300 ms forward becomes 200 ms of the backward run, with
  // 100 left.
  EXPECT_DOUBLE_EQ(player_.GetElapsedMillSeconds(), 200);
  EXPECT_EQ(player_.GetStartValue(), 255);
  EXPECT_EQ(player_.GetEndValue(), 0);
  EXPECT_EQ(ValueAfter(100), 0);
  player_.PlayForward();
  EXPECT_DOUBLE_EQ(player_.GetElapsedMillSeconds(), 0);
}

TEST_F(AnimationPlayerTest, DerivedTotalTimesFollowTheCoefficients) {
  struct Case {
    const char* what;
    int span;
    double acceleration;
    int max_total;
    int total;
  };
  // With ratios 0.3 and 0.7 the span equals 0.3 * acceleration * total squared. So 200 px at
  // 0.00084 take the square root of 793651, 890.9, cut to 890, and 100 px at 0.006 take 235.7, cut
  // to 235.
  const Case cases[] = {
      {"width fade of 200 px", 200, 0.00084, AnimationPlayer::kDefaultMaxTotalMillSeconds, 890},
      {"slide of 100 px", 100, 0.006, AnimationPlayer::kDefaultMaxTotalMillSeconds, 235},
      {"clamped to the max total time", 200, 0.00084, 500, 500},
      // A negative acceleration has no real time: the longest run allowed.
      {"wrong sign", 200, -0.00084, 700, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnimationPlayer player;
    player.SetStartValue(0);
    player.SetEndValue(c.span);
    player.SetAccelerationRatio(0.3);
    player.SetDecelerationRatio(0.7);
    player.SetAcceleration(c.acceleration);
    player.SetMaxTotalMillSeconds(c.max_total);
    player.PrepareCurve();
    EXPECT_EQ(player.GetTotalMillSeconds(), c.total);
    // Whatever the way to the total time, the curve reaches the span exactly at it.
    double t = c.total;
    double a_time = 0.3 * t;
    // In the clamped case this holds only if the acceleration is recomputed: the given 0.00084
    // would cover 0.3 * 0.00084 * 250000 = 63 of the 200 px in 500 ms.
    double reached = player.GetAcceleration() * a_time * a_time +
                     player.GetDeceleration() * 0.49 * t * t + player.GetLinearSpeed() * 0.7 * t;
    EXPECT_NEAR(reached, c.span, c.span * 0.01);
  }
}

TEST_F(AnimationPlayerTest, ALinearPlayerWithoutEasingMovesAtConstantSpeed) {
  AnimationPlayer player;
  player.SetStartValue(100);
  player.SetEndValue(0);
  player.SetTotalMillSeconds(200);
  const ui::AnimationPlayerBase::ValueCallback ignore_values = [](int) {};
  player.SetCallback(ignore_values);
  player.PlayForward();
  winshim::test::AdvanceClock(50);
  player.Step();
  EXPECT_EQ(player.GetCurrentValue(), 75);
  player.ClearState();
}

}  // namespace
