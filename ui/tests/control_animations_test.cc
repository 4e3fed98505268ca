/*
 * Checks that a control's visibility and hover state drive its animation players, and how those
 * players are set up. SetVisible and the mouse events start or reverse a fade. Advance then moves
 * the manual clock and steps the player directly, so no timer message has to arrive. The control's
 * alpha follows the player's value, and with a fade a hide takes effect when the fade has ended.
 */
#include "ui/core/control_animations.h"

#include <gtest/gtest.h>

#include "ui/core/control.h"
#include "winshim/test.h"

namespace ui {
namespace {

class ControlAnimationsTest : public ::testing::Test {
 protected:
  void SetUp() override { winshim::test::SetManualClock(true); }
  void TearDown() override { winshim::test::SetManualClock(false); }
  // Moves the clock and steps the player as its timer would.
  static void Advance(AnimationPlayer* player, int milliseconds) {
    winshim::test::AdvanceClock(static_cast<std::uint64_t>(milliseconds));
    player->Step();
  }
};

TEST_F(ControlAnimationsTest, DisappearHidesAtOnceWithoutPlayersAndAtTheEndOfTheFadeWithOne) {
  Control plain;
  plain.SetVisible(false);
  EXPECT_FALSE(plain.IsVisible());

  Control faded;
  AnimationPlayer* fade = faded.Animations().SetFadeAlpha(true);
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(faded.GetAlpha(), 0) << "enabling the fade starts transparent";
  faded.SetVisible(true);
  Advance(fade, 300);
  EXPECT_EQ(faded.GetAlpha(), 255);
  faded.SetVisible(false);
  EXPECT_TRUE(faded.IsVisible()) << "still fading out";
  Advance(fade, 150);
  EXPECT_TRUE(faded.IsVisible());
  EXPECT_GT(faded.GetAlpha(), 0);
  Advance(fade, 150);
  EXPECT_EQ(faded.GetAlpha(), 0);
  EXPECT_FALSE(faded.IsVisible());
  faded.Animations().Clear();
}

TEST_F(ControlAnimationsTest, AppearDuringADisappearKeepsTheControlVisible) {
  Control control;
  AnimationPlayer* fade = control.Animations().SetFadeAlpha(true);
  control.SetVisible(false);
  control.SetVisible(true);
  // 400 ms is longer than the whole fade, so a hide left over from the first call would have taken
  // effect by now.
  Advance(fade, 400);
  EXPECT_TRUE(control.IsVisible());
  EXPECT_EQ(control.GetAlpha(), 255);
  control.Animations().Clear();
}

TEST_F(ControlAnimationsTest, SlidesTravelTheEstimatedHeightOrAHundredPixels) {
  Control tall;
  tall.SetFixedWidth(40);
  tall.SetFixedHeight(60);
  AnimationPlayer* slide = tall.Animations().SetFadeInOutX(true, true);
  // The height sets the distance on the x axis as well: 60 is the control's height, not its width
  // of 40.
  EXPECT_EQ(slide->GetStartValue(), -60);
  EXPECT_EQ(slide->GetEndValue(), 0);

  Control flat;
  flat.SetFixedWidth(40);
  flat.SetFixedHeight(0);
  slide = flat.Animations().SetFadeInOutY(true, false);
  // An estimated height of 0 falls back to 100 pixels, and false as the second argument starts the
  // slide on the positive side.
  EXPECT_EQ(slide->GetStartValue(), 100);
  slide->PrepareCurve();
  EXPECT_EQ(slide->GetTotalMillSeconds(), 235) << "a slide of 100 px";
  // Disabling returns no player, and the one set up before can no longer be found.
  EXPECT_EQ(flat.Animations().SetFadeInOutY(false, false), nullptr);
  EXPECT_EQ(flat.Animations().GetPlayer(AnimationKind::kFadeInOutY), nullptr);
}

TEST_F(ControlAnimationsTest, TheHotFadeFollowsEnterAndLeave) {
  Control control;
  control.SetAttribute(u"hotcolor", u"red");
  AnimationPlayer* hot = control.Animations().GetPlayer(AnimationKind::kFadeHot);
  ASSERT_NE(hot, nullptr);
  control.SendEvent(kEventMouseEnter);
  EXPECT_EQ(control.GetState(), kControlStateHot);
  Advance(hot, 90);
  // The state changes at once while the alpha lags behind: 0.0094444 * 90 * 90 = 76.5, cut to 76.
  EXPECT_EQ(control.GetHotAlpha(), 76);
  control.SendEvent(kEventMouseLeave);
  EXPECT_EQ(control.GetState(), kControlStateNormal);
  Advance(hot, 400);
  EXPECT_EQ(control.GetHotAlpha(), 0);
  control.Animations().Clear();
}

}  // namespace
}  // namespace ui
