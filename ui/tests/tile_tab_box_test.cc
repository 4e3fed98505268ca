/*
 * Pins down the column arithmetic of the tile layout and the selection rules of the tab box. The
 * tile tests feed markup attributes to a TileBox, lay it out without a window and compare child
 * positions with numbers worked out by hand. The tab tests add, select, insert and remove pages
 * and check which page is shown; the last one needs a headless window, because a slide runs over
 * several steps of Advance.
 */
#include <gtest/gtest.h>

#include <vector>

#include "headless_window_fixture.h"
#include "ui/box/tab_box.h"
#include "ui/box/tile_box.h"
#include "ui/box/vbox.h"

namespace ui {
namespace {

int WidthOf(Control* control) { return control->GetPos().right - control->GetPos().left; }

TEST(TileLayoutTest, CellsShareTheWidthAndTheFirstTakesTheLeftover) {
  struct Case {
    const char* what;
    const char16_t* attribute;
    const char16_t* value;
    std::vector<int> lefts;
    int columns;
  };
  const Case cases[] = {
      {"item width 100 in 250 gives two columns of 125", u"itemsize", u"100,20", {0, 125, 0}, 2},
      {"three columns of 250 are 84, 83 and 83 wide", u"columns", u"3", {0, 84, 167}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TileBox box;
    box.SetAttribute(c.attribute, c.value);
    for (int i = 0; i < 3; ++i) box.Add(SizedControl(-1, 20));
    box.SetPos(RECT{0, 0, 250, 100});
    auto* layout = static_cast<TileLayout*>(box.GetLayout());
    EXPECT_EQ(layout->GetColumns(), c.columns);
    // With two columns the third tile wraps to the next row, so its left is 0 again; with three it
    // starts at 84 + 83 = 167.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(box.GetItemAt(static_cast<size_t>(i))->GetPos().left, c.lefts[i]) << i;
    // 250 is 3 × 83 + 1, and the spare 1 goes to the first column.
    if (c.columns == 3) {
      EXPECT_EQ(WidthOf(box.GetItemAt(0)), 84);
      EXPECT_EQ(WidthOf(box.GetItemAt(1)), 83);
    }
  }
}

TEST(TileLayoutTest, RowsAreAsHighAsTheirTallestTileAndOthersAreCentred) {
  TileBox box;
  box.SetAttribute(u"columns", u"2");
  box.SetAttribute(u"childmargin", u"6");
  box.Add(SizedControl(40, 20));
  box.Add(SizedControl(40, 40));
  box.Add(SizedControl(40, 30));
  SIZE used = box.GetLayout()->ArrangeChildren(
      std::vector<Control*>{box.GetItemAt(0), box.GetItemAt(1), box.GetItemAt(2)},
      RECT{0, 0, 200, 200});
  // (40 - 20) / 2 = 10.
  EXPECT_EQ(box.GetItemAt(0)->GetPos().top, 10) << "centred in the 40-high first row";
  EXPECT_EQ(box.GetItemAt(1)->GetPos().top, 0);
  EXPECT_EQ(box.GetItemAt(2)->GetPos().top, 46) << "the second row starts at 40 + margin";
  // The second row's top of 46 plus its height of 30; no margin follows the last row.
  EXPECT_EQ(used.cy, 76);
}

TEST(TileLayoutTest, IgnoredValuesAndAStretchingOwnerNeverBreakTheColumnCount) {
  TileBox box;
  auto* layout = static_cast<TileLayout*>(box.GetLayout());
  // Neither 0 nor a value that is not a number replaces the column count, which stays at 1.
  box.SetAttribute(u"columns", u"0");
  box.SetAttribute(u"columns", u"x");
  EXPECT_EQ(layout->GetColumns(), 1);
  // Width -1 (stretch) over an item width of 1 or 2 would give a negative count of columns.
  box.SetAttribute(u"itemsize", u"2,10");
  box.SetFixedHeight(kSizeAuto);
  for (int i = 0; i < 3; ++i) box.Add(SizedControl(10, 10));
  SIZE size = box.EstimateSize(SIZE{100, 100});
  // 100 / 2 = 50 columns, so the three tiles share one row and the estimate is one tile high.
  EXPECT_EQ(layout->GetColumns(), 50);
  EXPECT_EQ(size.cy, 10);
  box.SetFixedWidth(kSizeAuto);
  // A width of 1 holds no whole 2-wide tile; the count must still not fall below 1.
  box.EstimateSize(SIZE{1, 100});
  EXPECT_GE(layout->GetColumns(), 1);
}

// Pages as the tab box's tests use them: 100 x 100 boxes.
Box* Page() {
  auto* page = new Box();
  page->SetFixedWidth(100);
  page->SetFixedHeight(100);
  return page;
}

// Stricter than IsVisible(): a page that has slid out stays visible but is blanked through its
// alpha or mouse state.
bool Shown(Control* page) { return page->GetAlpha() == 255 && page->IsMouseEnabled(); }

TEST(TabBoxTest, SelectionBookkeeping) {
  TabBox tabs;
  Box* pages[3];
  for (Box*& page : pages) {
    page = Page();
    tabs.Add(page);
  }
  EXPECT_EQ(tabs.GetCurrentSel(), 0);
  EXPECT_TRUE(Shown(pages[0]));
  EXPECT_FALSE(pages[1]->IsVisible()) << "later pages are blanked when added";
  EXPECT_TRUE(tabs.SelectItem(1));
  EXPECT_TRUE(pages[1]->IsVisible());
  EXPECT_FALSE(pages[0]->IsVisible());
  // Selecting the current page again counts as success, while an index outside 0 to 2 is refused.
  EXPECT_TRUE(tabs.SelectItem(1));
  EXPECT_FALSE(tabs.SelectItem(3));
  EXPECT_FALSE(tabs.SelectItem(-1));

  Box* inserted = Page();
  // The selected page moves from index 1 to 2, and the selection must move with it.
  tabs.AddAt(inserted, 0);
  EXPECT_EQ(tabs.GetCurrentSel(), 2) << "the same page stays selected";
  EXPECT_FALSE(Shown(inserted));
  EXPECT_TRUE(tabs.RemoveAt(0));
  EXPECT_EQ(tabs.GetCurrentSel(), 1) << "removal by position follows the selection too";
  // This removes the selected page itself; the selection falls to the remaining page, which must
  // get back full alpha and mouse input.
  EXPECT_TRUE(tabs.Remove(pages[1]));
  EXPECT_EQ(tabs.GetCurrentSel(), 0);
  EXPECT_TRUE(Shown(pages[0]));
  tabs.RemoveAll();
  EXPECT_EQ(tabs.GetCurrentSel(), -1);
}

class TabBoxWindowTest : public HeadlessWindowTest {};

TEST_F(TabBoxWindowTest, ASlideKeepsEveryPageVisibleAndBlanksTheOldPageItself) {
  auto* tabs = new TabBox();
  tabs->SetAttribute(u"fadeswitch", u"true");
  Box* first = Page();
  Box* second = Page();
  tabs->Add(first);
  tabs->Add(second);
  int selects = 0;
  tabs->AttachEvent(kEventSelect, [&](EventArgs*) { return ++selects, true; });
  auto* root = new VBox();
  root->Add(tabs);
  Show(root, 200, 200);

  ASSERT_TRUE(tabs->SelectItem(1));
  EXPECT_EQ(selects, 1);
  EXPECT_TRUE(first->IsVisible());
  EXPECT_TRUE(second->IsVisible());
  EXPECT_TRUE(Shown(second));
  // A page put in front while the old one slides out: the slide's end blanks the page that
  // slid, not whatever now stands at its old index.
  Box* inserted = Page();
  tabs->AddAt(inserted, 0);
  EXPECT_TRUE(Shown(first)) << "still sliding";
  // At most 100 steps, so a slide that never ends fails the checks below instead of hanging the
  // test.
  for (int i = 0; i < 100 && first->Animations().GetPlayer(AnimationKind::kFadeInOutX)->IsPlaying();
       ++i)
    Advance(16);
  EXPECT_FALSE(Shown(first));
  EXPECT_TRUE(first->IsVisible());
  EXPECT_TRUE(Shown(second));
  // The order is now inserted, first, second.
  EXPECT_EQ(tabs->GetCurrentSel(), 2);
}

}  // namespace
}  // namespace ui
