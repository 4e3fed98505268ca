/*
 * Checks a scroll bar at three levels: the rectangles it computes, the clamping of its value and
 * range, and its reaction to presses and drags. Mouse events are built by hand and passed straight
 * to HandleEvent, so no window has to route them. The press tests then drive time either by
 * calling OnRepeatTick directly, which counts ticks exactly, or by advancing the fixture's clock,
 * which proves that a timer really runs. Except in the last test the bars stand alone, so they
 * move their own position.
 */
#include "ui/scroll/scroll_bar.h"

#include <gtest/gtest.h>

#include "headless_window_fixture.h"
#include "ui/box/vlayout.h"
#include "ui/scroll/scrollable_box.h"

namespace ui {
namespace {

// A vertical bar placed at (0, 0) with the given length, range and value.
void Place(ScrollBar* bar, int length, int range, int value) {
  // The range goes first because the position is clamped to it: a value of 2,000,000,000 would not
  // survive being set against a smaller range.
  bar->SetScrollRange(range);
  bar->SetScrollPos(value);
  bar->SetPos(RECT{0, 0, 16, length});
}

EventArgs MouseAt(ScrollBar* bar, int32_t type, int x, int y) {
  EventArgs args;
  args.type = type;
  args.sender = bar;
  args.mouse_pos = POINT{x, y};
  return args;
}

TEST(ScrollBarTest, ThumbGeometry) {
  struct Case {
    const char* what;
    int length;
    int range;
    int value;
    RECT button1;
    RECT button2;
    RECT thumb;
  };
  // In the first case the thumb is 112 long, which leaves 56 of the rail free. Value 50 of 100
  // moves it 28 past the 16 of button 1, so it spans 44 to 156. The minimum thumb length is 40, as
  // in 16 to 56.
  const Case cases[] = {
      {"rail 168, thumb 200 x 168 / 300",
       200,
       100,
       50,
       {0, 0, 16, 16},
       {0, 184, 16, 200},
       {0, 44, 16, 156}},
      {"a huge range keeps the minimum length",
       200,
       1000000,
       0,
       {0, 0, 16, 16},
       {0, 184, 16, 200},
       {0, 16, 16, 56}},
      {"range 0 fills the rail", 200, 0, 0, {0, 0, 16, 16}, {0, 184, 16, 200}, {0, 16, 16, 184}},
      {"shorter than two buttons: two halves, no thumb",
       20,
       100,
       0,
       {0, 0, 16, 10},
       {0, 10, 16, 20},
       {0, 0, 0, 0}},
      // 928 × 2,000,000,000 does not fit 32 bits.
      {"the end of a two-billion range",
       1000,
       2000000000,
       2000000000,
       {0, 0, 16, 16},
       {0, 984, 16, 1000},
       {0, 944, 16, 984}},
      {"the middle of a two-billion range",
       1000,
       2000000000,
       1000000000,
       {0, 0, 16, 16},
       {0, 984, 16, 1000},
       {0, 480, 16, 520}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScrollBar bar;
    Place(&bar, c.length, c.range, c.value);
    // RECT is a plain Windows struct without an equality operator, so the sides are compared one
    // by one.
    auto same = [](const RECT& a, const RECT& b) {
      return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    RECT thumb = bar.GetThumbRect();
    EXPECT_TRUE(same(bar.GetButton1Rect(), c.button1));
    EXPECT_TRUE(same(bar.GetButton2Rect(), c.button2));
    EXPECT_TRUE(same(thumb, c.thumb))
        << thumb.left << "," << thumb.top << "," << thumb.right << "," << thumb.bottom;
  }
}

TEST(ScrollBarTest, AHorizontalBarLaysOutAlongX) {
  ScrollBar bar;
  // Switching the direction also swaps the fixed sizes: the 16 becomes the height, and the width
  // is left at 0.
  bar.SetAttribute(u"hor", u"true");
  EXPECT_EQ(bar.GetFixedWidth(), 0);
  EXPECT_EQ(bar.GetFixedHeight(), 16);
  bar.SetScrollRange(100);
  bar.SetScrollPos(50);
  bar.SetPos(RECT{0, 0, 200, 16});
  EXPECT_EQ(bar.GetThumbRect().left, 44);
  EXPECT_EQ(bar.GetThumbRect().right, 156);
  // Hiding a button takes effect without another SetPos; its rectangle collapses to nothing.
  bar.SetAttribute(u"showbutton1", u"false");
  EXPECT_EQ(bar.GetButton1Rect().right, 0);
}

TEST(ScrollBarTest, ValueAndRangeAreClamped) {
  ScrollBar bar;
  // Auto hide is on by default and would keep the bar hidden when its range returns, so it is
  // turned off for the visibility checks below.
  bar.SetAttribute(u"autohidescroll", u"false");
  bar.SetAttribute(u"value", u"500");
  // No range has been set yet, so 500 is cut to the default range of 100.
  EXPECT_EQ(bar.GetScrollPos(), 100);
  bar.SetAttribute(u"value", u"-3");
  EXPECT_EQ(bar.GetScrollPos(), 0);
  bar.SetScrollPos(80);
  bar.SetAttribute(u"range", u"50");
  // Shrinking the range pulls the position along, here from 80 to 50.
  EXPECT_EQ(bar.GetScrollPos(), 50);
  bar.SetScrollRange(-4);
  EXPECT_EQ(bar.GetScrollRange(), 0);
  EXPECT_FALSE(bar.IsVisible()) << "range 0 hides the bar";
  bar.SetScrollRange(50);
  EXPECT_TRUE(bar.IsVisible()) << "shown again without auto hide";

  ScrollBar hiding;
  hiding.SetScrollRange(0);
  hiding.SetScrollRange(50);
  EXPECT_FALSE(hiding.IsVisible()) << "an auto-hiding bar waits for the pointer";
}

class ScrollBarPressTest : public HeadlessWindowTest {};

TEST_F(ScrollBarPressTest, AHeldButtonStepsAtOnceThenRepeatsAfterFiveTicks) {
  ScrollBar bar;
  Place(&bar, 200, 100, 0);
  // With a length of 200, button 2 covers y 184 to 200, so y 190 presses it.
  EventArgs down = MouseAt(&bar, kEventMouseButtonDown, 8, 190);
  bar.HandleEvent(&down);
  EXPECT_EQ(bar.GetScrollPos(), 8);
  EXPECT_EQ(bar.GetButton2State(), kControlStatePushed);
  // The press has already moved the bar by 8. The first kRepeatDelayTicks ticks only count; the
  // tick after them makes the next step, to 16.
  for (int tick = 1; tick <= ScrollBar::kRepeatDelayTicks; ++tick) bar.OnRepeatTick();
  EXPECT_EQ(bar.GetScrollPos(), 8);
  bar.OnRepeatTick();
  EXPECT_EQ(bar.GetScrollPos(), 16);
  EventArgs up = MouseAt(&bar, kEventMouseButtonUp, 8, 190);
  bar.HandleEvent(&up);
  EXPECT_EQ(bar.GetButton2State(), kControlStateNormal);
  EXPECT_EQ(bar.GetRepeatCount(), 0);
}

TEST_F(ScrollBarPressTest, TheRepeatTimerRunsOnlyWhileTheButtonIsHeld) {
  ScrollBar bar;
  Place(&bar, 200, 1000, 0);
  EventArgs down = MouseAt(&bar, kEventMouseButtonDown, 8, 190);
  bar.HandleEvent(&down);
  // At one tick per 50 ms this gives about eight ticks, enough to get past the delay and into
  // repeated steps.
  Advance(400);
  EXPECT_GT(bar.GetRepeatCount(), ScrollBar::kRepeatDelayTicks);
  EXPECT_GT(bar.GetScrollPos(), 8);
  EventArgs up = MouseAt(&bar, kEventMouseButtonUp, 8, 190);
  bar.HandleEvent(&up);
  int32_t released_at = bar.GetScrollPos();
  Advance(400);
  EXPECT_EQ(bar.GetScrollPos(), released_at);
}

TEST_F(ScrollBarPressTest, ADragRequestsAnOffsetThatTheNextTickApplies) {
  ScrollBar bar;
  Place(&bar, 200, 100, 0);
  // The thumb spans 16 to 128 at value 0, so y 20 grabs it rather than paging.
  EventArgs down = MouseAt(&bar, kEventMouseButtonDown, 8, 20);
  bar.HandleEvent(&down);
  ASSERT_TRUE(bar.IsMouseFocused());
  EventArgs move = MouseAt(&bar, kEventMouseMove, 8, 76);
  bar.HandleEvent(&move);
  // Pixels moved times the range, divided by the free rail: the thumb of 112 leaves 56 free, so a
  // move of 56 asks for the whole range of 100.
  EXPECT_EQ(bar.GetDragOffset(), 56 * 100 / 56);
  EXPECT_EQ(bar.GetScrollPos(), 0) << "a move only records the request";
  bar.OnRepeatTick();
  EXPECT_EQ(bar.GetScrollPos(), 100);

  ScrollBar huge;
  Place(&huge, 1000, 2000000000, 0);
  EventArgs grab = MouseAt(&huge, kEventMouseButtonDown, 8, 20);
  huge.HandleEvent(&grab);
  EventArgs half = MouseAt(&huge, kEventMouseMove, 8, 20 + 464);
  huge.HandleEvent(&half);
  // free space 1000 - 40 - 32 = 928; 464 × 2e9 overflows 32 bits.
  EXPECT_EQ(huge.GetDragOffset(), 1000000000);
}

TEST_F(ScrollBarPressTest, ReleasingOutsideTheOwnerHidesAnAutoHidingBar) {
  ScrollableBox box(new VLayout());
  box.EnableScrollBars(true, false);
  ScrollBar* bar = box.VerticalScrollBar();
  box.SetPos(RECT{0, 0, 100, 100});
  bar->SetScrollRange(100);
  // The bar hides itself by default, so it has to be shown before a release can be seen to hide
  // it.
  bar->SetVisible(true);
  bar->SetPos(RECT{84, 0, 100, 100});
  EventArgs down = MouseAt(bar, kEventMouseButtonDown, 90, 50);
  bar->HandleEvent(&down);
  EventArgs inside = MouseAt(bar, kEventMouseButtonUp, 90, 50);
  bar->HandleEvent(&inside);
  EXPECT_TRUE(bar->IsVisible());
  bar->HandleEvent(&down);
  // The owner is 100 wide, so x 300 lies outside it, while the release at x 90 was still inside
  // and left the bar shown.
  EventArgs outside = MouseAt(bar, kEventMouseButtonUp, 300, 50);
  bar->HandleEvent(&outside);
  EXPECT_FALSE(bar->IsVisible());
}

}  // namespace
}  // namespace ui
