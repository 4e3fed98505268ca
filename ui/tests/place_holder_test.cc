// Which ancestor a change lays out again, and hidden controls, which neither mark themselves nor
// repaint.

#include "ui/core/place_holder.h"

#include <string>

#include "headless_window_fixture.h"
#include "ui/box/vbox.h"

namespace ui {
namespace {

// The tree is built inside the tests, not in a SetUp, because the two fixed heights passed to
// Build decide which ancestor a change ends at. The raw pointers refer to the tree built last.
class PlaceHolderTest : public HeadlessWindowTest {
 protected:
  // root (fixed) > mid > inner > leaf; mid and inner take the given heights.
  void Build(int32_t mid_height, int32_t inner_height) {
    root_ = new VBox();
    mid_ = new VBox();
    inner_ = new VBox();
    leaf_ = SizedControl(20, 20);
    // A fixed height cuts a box's size loose from its content, while kSizeAuto ties it to the
    // content. This is the one thing the cases vary.
    mid_->SetFixedHeight(mid_height);
    inner_->SetFixedHeight(inner_height);
    inner_->Add(leaf_);
    mid_->Add(inner_);
    root_->Add(mid_);
    Show(root_, 200, 150);
  }
  // The names of the controls marked to be placed again.
  std::string Marked() const {
    // Names come out in the order of Named(), root first and joined by one space, so an empty
    // string means that nothing is marked.
    std::string marked;
    for (const auto& [name, control] : Named())
      if (control->IsArranged()) marked += (marked.empty() ? "" : " ") + std::string(name);
    return marked;
  }
  std::vector<std::pair<const char*, PlaceHolder*>> Named() const {
    return {{"root", root_}, {"mid", mid_}, {"inner", inner_}, {"leaf", leaf_}};
  }
  // The final FALSE asks for no background erase, so the check leaves the pending update region as
  // it was.
  bool UpdatePending() const {
    RECT update{};
    return GetUpdateRect(window_->GetHWND(), &update, FALSE) != FALSE;
  }

  Box* root_ = nullptr;
  Box* mid_ = nullptr;
  Box* inner_ = nullptr;
  Control* leaf_ = nullptr;
};

TEST_F(PlaceHolderTest, AChangeLaysOutAgainTheFirstAncestorThatDoesNotSizeToItsContent) {
  struct Case {
    int32_t mid_height, inner_height;
    const char* marked;
    const char* estimated;  // ancestors only asked to measure again on the way
  } cases[] = {
      {80, 60, "inner", ""},
      {80, kSizeAuto, "mid", "inner"},
      {kSizeAuto, kSizeAuto, "root", "mid inner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    // Build makes a new tree and the end of the loop destroys the window, so a case cannot share a
    // window with the one before it.
    window_ = std::make_unique<HeadlessTestWindow>();
    Build(c.mid_height, c.inner_height);
    ASSERT_EQ(Marked(), "") << "placed";
    // With these flags lowered first, a flag found below was raised by ArrangeParent.
    for (const auto& [name, control] : Named()) control->SetReEstimateSize(false);
    // With heights {80, auto}, inner sizes to its content, so the walk passes it and stops at mid,
    // whose 80 is fixed. Mid is marked and inner is merely asked to measure again.
    leaf_->ArrangeParent();
    EXPECT_EQ(Marked(), c.marked) << "the control itself is placed again by that ancestor";
    EXPECT_TRUE(leaf_->IsReEstimateSize());
    std::string estimated;
    // Mid comes before inner to match the order in the expected strings. A marked control is left
    // out here because Marked() already reports it.
    for (PlaceHolder* control : {mid_, inner_}) {
      if (control->IsReEstimateSize() && !control->IsArranged())
        estimated +=
            (estimated.empty() ? "" : " ") + std::string(control == mid_ ? "mid" : "inner");
    }
    EXPECT_EQ(estimated, c.estimated);
    // The next paint places them all, and clears the marks.
    winshim::test::PumpUntilIdle();
    EXPECT_EQ(Marked(), "");
    DestroyWindow(window_->GetHWND());
  }
}

TEST_F(PlaceHolderTest, AHiddenControlNeitherMarksItselfNorRepaints) {
  Build(80, 60);
  struct Case {
    const char* what;
    Control* hidden;
  } cases[] = {{"its own", inner_}, {"an ancestor's", mid_}};
  // Inner is the control called in both rounds. First it is hidden itself, then through mid, and
  // the outcome must be the same.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.hidden->SetVisible(false);
    // Hiding may leave an update pending, so it is painted away first. Otherwise UpdatePending
    // could not tell whether Invalidate added one.
    winshim::test::PumpUntilIdle();
    ASSERT_FALSE(inner_->IsVisible());
    ASSERT_FALSE(UpdatePending());
    inner_->Arrange();
    EXPECT_FALSE(inner_->IsArranged());
    inner_->Invalidate();
    EXPECT_FALSE(UpdatePending()) << "nothing of a hidden control is repainted";
    c.hidden->SetVisible(true);
    winshim::test::PumpUntilIdle();
  }
  // Shown, the same calls mark and repaint it.
  inner_->Arrange();
  EXPECT_TRUE(inner_->IsArranged());
  EXPECT_TRUE(UpdatePending());
}

TEST_F(PlaceHolderTest, FixedSizesTakeZeroStretchAndAutoOnlyAndIgnoreAnUnchangedValue) {
  Build(80, 60);
  // A negative number such as -3 is refused and the 20 given by SizedControl stays.
  leaf_->SetFixedWidth(-3);
  EXPECT_EQ(leaf_->GetFixedWidth(), 20);
  EXPECT_EQ(Marked(), "");
  leaf_->SetFixedWidth(20);
  EXPECT_EQ(Marked(), "") << "the same width lays nothing out";
  // Inner has a fixed height of 60 here, so the change stops at it, as in the first case of the
  // test above.
  leaf_->SetFixedWidth(kSizeAuto);
  EXPECT_EQ(leaf_->GetFixedWidth(), kSizeAuto);
  EXPECT_EQ(Marked(), "inner");
  leaf_->SetFixedHeight(kSizeStretch);
  EXPECT_EQ(leaf_->GetFixedHeight(), kSizeStretch);
}

}  // namespace
}  // namespace ui
