/*
 * Runs a scrollable box inside a headless window and checks that the box, its bar and its content
 * stay in step. Each test fills the box through ShowWith, then scrolls it by call, key, wheel or
 * bar and reads back the position, range and recorded events. Line scrolling is animated, so
 * Settle must run before the position is read, while page, home and end keys move at once. Changes
 * to the children need PumpUntilIdle before the new range can be checked. With a view 200 high,
 * the range is the content height minus 200, and never below 0.
 */
#include "ui/scroll/scrollable_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_window_fixture.h"
#include "ui/box/vbox.h"
#include "ui/box/vlayout.h"
#include "ui/control/button.h"

namespace ui {
namespace {

// A 200 x 200 vertically scrolled box with a bar that stays shown, at the window's top left.
class ScrollableBoxTest : public HeadlessWindowTest {
 protected:
  // The bar style and the event handler are set before any child is added, so the events of the
  // first layout are recorded too.
  void SetUp() override {
    HeadlessWindowTest::SetUp();
    box_ = new ScrollableBox(new VLayout());
    box_->SetAttribute(u"vscrollbarstyle", u"autohidescroll=\"false\"");
    box_->AttachEvent(kEventAll, [this](EventArgs* args) {
      // Keeps just the scroll events by comparing against the first and last of them, which relies
      // on their values being consecutive.
      if (args->type >= kEventScrollAppear && args->type <= kEventScrollChange)
        events_.push_back(args->type);
      return true;
    });
  }
  // Shows the box with children of the given heights.
  void ShowWith(const std::vector<int>& heights) {
    // Children are added before the window is shown, so the first layout already sees them all. A
    // test that added its own children passes an empty list.
    for (int height : heights) box_->Add(SizedControl(-1, height));
    auto* root = new VBox();
    box_->SetFixedHeight(200);
    box_->SetFixedWidth(200);
    root->Add(box_);
    Show(root, 300, 300);
  }
  int Position() const { return box_->ScrollPosition().cy; }
  int Range() const { return box_->ScrollRange().cy; }
  // Empties the record as it reads it, so each check sees just what happened since the previous
  // call.
  std::vector<int> TakeEvents() {
    std::vector<int> taken;
    taken.swap(events_);
    return taken;
  }
  // Runs the line animation to its end.
  void Settle() {
    // The limit of 50 steps, 800 ms in all, makes an animation that never ends fail the test
    // instead of hanging it.
    for (int i = 0; i < 50 && box_->LinePlayer().IsPlaying(); ++i) Advance(16);
  }

  ScrollableBox* box_ = nullptr;
  std::vector<int> events_;
};

TEST_F(ScrollableBoxTest, TheBarComesAndGoesWithTheContentAndTellsSo) {
  ShowWith({150, 150});
  // Two children of 150 make 300, which is 100 more than the view.
  EXPECT_EQ(Range(), 100);
  EXPECT_TRUE(box_->VerticalScrollBar()->IsVisible());
  EXPECT_EQ(TakeEvents(), std::vector<int>{kEventScrollAppear});
  RECT bar = box_->VerticalScrollBar()->GetPos();
  EXPECT_EQ(bar.left, 184);
  EXPECT_EQ(bar.bottom, 200);

  box_->SetScrollPosition(0, 60);
  // Drops the change event of the move to 60, so that the last check covers the shrinking alone.
  TakeEvents();
  box_->GetItemAt(1)->SetFixedHeight(0);
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(Range(), 0);
  EXPECT_EQ(box_->VerticalScrollBar()->GetScrollPos(), 0);
  EXPECT_FALSE(box_->VerticalScrollBar()->IsVisible());
  // The position fell from 60 to 0 with the range, yet no change event is reported, only the
  // disappearing bar.
  EXPECT_EQ(TakeEvents(), std::vector<int>{kEventScrollDisappear});
}

TEST_F(ScrollableBoxTest, PositionsAreClampedAndReported) {
  ShowWith({300});
  TakeEvents();
  box_->SetScrollPosition(0, 40);
  EXPECT_EQ(TakeEvents(), std::vector<int>{kEventScrollChange});
  box_->SetScrollPosition(0, -5);
  EXPECT_EQ(Position(), 0);
  // The change comes before the event for the end reached. The extra parentheses keep the comma in
  // the braces from splitting the macro's arguments.
  EXPECT_EQ(TakeEvents(), (std::vector<int>{kEventScrollChange, kEventScrollUpOver}));
  box_->SetScrollPosition(0, 500);
  EXPECT_EQ(Position(), 100);
  EXPECT_EQ(TakeEvents(), (std::vector<int>{kEventScrollChange, kEventScrollDownOver}));
  box_->SetScrollPosition(0, 100);
  EXPECT_TRUE(TakeEvents().empty()) << "no change, no event";
}

TEST_F(ScrollableBoxTest, ReachingAnEndStopsALineAnimation) {
  ShowWith({300});
  // From 10 there is less left than the 30 a line moves, so the animation meets the top before it
  // has run its full distance.
  box_->SetScrollPosition(0, 10);
  box_->ScrollLineUp(-1);
  ASSERT_TRUE(box_->LinePlayer().IsPlaying());
  Settle();
  EXPECT_EQ(Position(), 0);
  EXPECT_FALSE(box_->LinePlayer().IsPlaying());
  EXPECT_EQ(box_->LinePlayer().GetEndValue(), 0) << "the player was cleared";
}

TEST_F(ScrollableBoxTest, KeysScrollAndTwoQuickDownsAddUp) {
  ShowWith({500});
  box_->SetFocus();
  Key(VK_DOWN);
  // The second key arrives while the first line is still animating and extends its target, giving
  // 30 + 30 = 60 instead of restarting at 30.
  Key(VK_DOWN);
  Settle();
  EXPECT_EQ(Position(), 60);
  Key(VK_NEXT);
  // A page is the height of the view: 60 + 200 = 260, still inside the range of 300.
  EXPECT_EQ(Position(), 260);
  Key(VK_PRIOR);
  EXPECT_EQ(Position(), 60);
  Key(VK_HOME);
  EXPECT_EQ(Position(), 0);
  Key(VK_END);
  EXPECT_EQ(Position(), 300);
}

TEST_F(ScrollableBoxTest, TheWheelScrollsOneLineUnitOrLess) {
  ShowWith({500});
  Wheel(50, 50, -120);
  Settle();
  EXPECT_EQ(Position(), 30);
  // A small delta moves by its own size, so 10 takes the position from 30 to 40, where a full
  // notch moves by 30.
  FineWheel(50, 50, -10);
  Settle();
  EXPECT_EQ(Position(), 40);
  Wheel(50, 50, 120);
  Settle();
  EXPECT_EQ(Position(), 10);

  box_->SetAttribute(u"vscrollunit", u"0");
  Wheel(50, 50, -120);
  Settle();
  EXPECT_EQ(Position(), 30) << "a line unit of 0 scrolls 20";
}

TEST_F(ScrollableBoxTest, TheEndSlideTakesItsTimeWithinTheBound) {
  ShowWith({300});
  box_->ScrollToBottom(false, true);
  // The position jumps to the end at once; the slide lives in the render offset, which returns to
  // 0.
  EXPECT_EQ(Position(), 100);
  EXPECT_EQ(box_->EndSlidePlayer().GetTotalMillSeconds(), 333);
  EXPECT_LT(box_->GetRenderOffset().y, 0) << "the content starts lower and slides up";
  for (int i = 0; i < 40 && box_->EndSlidePlayer().IsPlaying(); ++i) Advance(16);
  EXPECT_EQ(box_->GetRenderOffset().y, 0);

  box_->GetItemAt(0)->SetFixedHeight(700);
  winshim::test::PumpUntilIdle();
  // Back to the top first, so that the slide has the whole new range of 500 to cover and its time
  // reaches the bound.
  box_->ScrollToTop();
  box_->ScrollToBottom(false, true);
  EXPECT_EQ(box_->EndSlidePlayer().GetTotalMillSeconds(), ScrollableBox::kEndSlideMaxMs);
}

TEST_F(ScrollableBoxTest, HoldEndKeepsTheViewAtTheEndWhileTheContentGrows) {
  box_->SetAttribute(u"holdend", u"true");
  ShowWith({300});
  box_->ScrollToBottom(false, false);
  box_->Add(SizedControl(-1, 50));
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(Range(), 150);
  // The view stood at the end, 100, and follows it to 300 + 50 - 200 = 150.
  EXPECT_EQ(Position(), 150);

  // Away from the end nothing is held: the range grows to 200 and the position stays at 20.
  box_->SetScrollPosition(0, 20);
  box_->Add(SizedControl(-1, 50));
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(Range(), 200);
  EXPECT_EQ(Position(), 20);
}

TEST_F(ScrollableBoxTest, ABoxWithoutChildrenHidesItsBar) {
  ShowWith({300});
  box_->RemoveAll();
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(Range(), 0);
  EXPECT_FALSE(box_->VerticalScrollBar()->IsVisible());
}

TEST_F(ScrollableBoxTest, ScrolledChildrenPaintHitTestAndClickWhereTheyAreShown) {
  box_->Add(SizedControl(-1, 250));
  auto* button = new Button();
  button->SetFixedWidth(-1);
  button->SetFixedHeight(50);
  button->SetBackgroundColor(u"red");
  int clicks = 0;
  button->AttachEvent(kEventClick, [&](EventArgs*) { return ++clicks, true; });
  box_->Add(button);
  ShowWith({});
  // The button occupies content y 250 to 300, so at first y 170 falls on the tall child. Scrolled
  // by 100 the button shows at 150 to 200, which covers y 170 but not y 140.
  EXPECT_EQ(window_->FindControlAt(POINT{50, 170}), box_->GetItemAt(0));
  box_->SetScrollPosition(0, 100);
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(window_->FindControlAt(POINT{50, 170}), button);
  EXPECT_EQ(button->GetScrollOffset().y, 100);
  EXPECT_EQ(box_->VerticalScrollBar()->GetScrollOffset().y, 0) << "the bar stays put";
  EXPECT_EQ(Pixel(50, 170), 0xFFFF0000u);
  EXPECT_NE(Pixel(50, 140), 0xFFFF0000u);
  Click(50, 170);
  EXPECT_EQ(clicks, 1);
}

TEST_F(ScrollableBoxTest, PressingTheBarScrollsTheOwner) {
  ShowWith({500});
  // Button 2 of the bar at the box's bottom right.
  Press(192, 195);
  Settle();
  EXPECT_EQ(Position(), 30);
  Release();
  // The rail below the thumb pages down.
  Press(192, 150);
  Release();
  EXPECT_EQ(Position(), 230);
}

TEST_F(ScrollableBoxTest, AThumbDragKeepsTheCaptureWhenTheWindowLosesTheFocus) {
  ShowWith({500});
  RECT thumb = box_->VerticalScrollBar()->GetThumbRect();
  // The box sits at the window's top left, so the thumb's coordinates serve as window coordinates.
  Press(192, thumb.top + 5);
  ASSERT_TRUE(box_->VerticalScrollBar()->IsMouseFocused());
  SendMessageW(window_->GetHWND(), WM_KILLFOCUS, 0, 0);
  EXPECT_EQ(window_->GetCaptureControl(), box_->VerticalScrollBar());
  // The thumb leaves about 101 pixels free for a range of 300, so 20 pixels ask for an offset of
  // roughly 59.
  MoveTo(192, thumb.top + 5 + 20);
  EXPECT_GT(box_->VerticalScrollBar()->GetDragOffset(), 0);
  // The tick after the 50 ms repeat period applies the request.
  Advance(100);
  EXPECT_GT(Position(), 0);
  Release();
  EXPECT_FALSE(box_->VerticalScrollBar()->IsMouseFocused());
}

}  // namespace
}  // namespace ui
