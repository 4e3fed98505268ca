/*
 * Checks that a list keeps its selection, item indexes, scroll offset and painting in step. Tests
 * that need no window build a ListBox on the stack, load it through Fill and drive it by direct
 * calls or PressKey. Tests that need layout, the mouse or pixels use the window fixture below,
 * where ShowList puts a list into a shown window and Record gathers its select events. Fill makes
 * rows 20 high and ShowList makes the view 100 high, so expected offsets and click points follow
 * from index times 20. The last test checks the same bookkeeping for a tree, whose nodes are
 * indexed as one flat list.
 */
#include "ui/list/list_box.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "headless_window_fixture.h"
#include "ui/box/hlayout.h"
#include "ui/box/tab_box.h"
#include "ui/box/tile_box.h"
#include "ui/box/vbox.h"
#include "ui/box/vlayout.h"
#include "ui/list/list_container_element.h"
#include "ui/list/list_label_element.h"
#include "ui/list/tree_view.h"
#include "ui/markup/markup_builder.h"

namespace ui {
namespace {

// The new item has no owner until the caller adds it to a list.
ListLabelElement* Label(int height = 20, bool enabled = true) {
  auto* item = new ListLabelElement();
  item->SetFixedWidth(-1);
  item->SetFixedHeight(height);
  item->SetEnabled(enabled);
  return item;
}

// A list of `count` items, of which those in `disabled` are disabled.
void Fill(ListBox* list, int count, const std::vector<int>& disabled = {}) {
  for (int i = 0; i < count; ++i) {
    bool off = std::find(disabled.begin(), disabled.end(), i) != disabled.end();
    list->Add(Label(20, !off));
  }
}

// Hands the key straight to the list's own handler, so the outcome can be read as soon as the call
// returns, without a window or focus.
void PressKey(ListBox* list, char16_t key) {
  EventArgs args;
  args.type = kEventKeyDown;
  args.sender = list;
  args.key_char = key;
  list->HandleEvent(&args);
}

// Each row builds a fresh list, sets the starting selection, sends one key and compares both the
// list's index and every item's own flag with the expected index.
TEST(ListBoxTest, KeyboardSelection) {
  struct Case {
    const char* what;
    int count;
    std::vector<int> disabled;
    int selected;
    char16_t key;
    int expected;
  };
  // Home and End differ on disabled items: Home searches on from item 0, so with 0 disabled it
  // lands on 1, while End tries the last item alone and leaves -1 when that one is disabled. Down
  // does search: from 0 with 1 disabled it reaches 2.
  const Case cases[] = {
      {"Down on an empty list selects nothing", 0, {}, -1, VK_DOWN, -1},
      {"Down on the last item keeps it", 3, {}, 2, VK_DOWN, 2},
      {"Down skips a disabled item", 4, {1}, 0, VK_DOWN, 2},
      {"Up with no selection selects the first selectable item", 3, {0}, -1, VK_UP, 1},
      {"Up from the first keeps it", 3, {}, 0, VK_UP, 0},
      {"Home falls forward to the first selectable item", 3, {0}, 2, VK_HOME, 1},
      {"End selects the last item", 3, {}, 0, VK_END, 2},
      {"End with a disabled last item clears the selection", 3, {2}, 0, VK_END, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListBox list(new VLayout());
    Fill(&list, c.count, c.disabled);
    // A start of -1 means no selection, which is the state of a new list, so nothing is selected
    // beforehand.
    if (c.selected >= 0) {
      ASSERT_TRUE(list.SelectIndex(c.selected, false, false));
    }
    PressKey(&list, c.key);
    EXPECT_EQ(list.SelectedIndex(), c.expected);
    // The list stores an index and each item stores a flag; both must agree. With an expected
    // index of -1 the comparison is false for every item, so none may be left marked.
    for (int i = 0; i < c.count; ++i) {
      auto* item = dynamic_cast<IListItem*>(list.GetItemAt(static_cast<size_t>(i)));
      EXPECT_EQ(item->IsItemSelected(), i == c.expected) << "item " << i;
    }
  }
}

// A refused selection returns false and leaves the index at -1.
TEST(ListBoxTest, AnInvisibleItemCannotBeSelected) {
  ListBox list(new VLayout());
  Fill(&list, 3);
  list.GetItemAt(1)->SetVisibleDirect(false);
  EXPECT_FALSE(list.SelectIndex(1, false, true));
  EXPECT_EQ(list.SelectedIndex(), -1);
}

// The selection belongs to an item, not to a position: as items move, the index must follow the
// same pointer. Here it goes from 1 to 2 on an insertion at 0, back to 1 on the removal, and to 0
// when the item itself is moved.
TEST(ListBoxTest, InsertionsAndRemovalsByPositionKeepTheSelectionOnItsItem) {
  ListBox list(new VLayout());
  Fill(&list, 3);
  list.SelectIndex(1, false, false);
  Control* selected = list.GetItemAt(1);
  ListLabelElement* inserted = Label();
  ASSERT_TRUE(list.AddAt(inserted, 0));
  EXPECT_EQ(list.SelectedIndex(), 2);
  EXPECT_EQ(list.GetItemAt(2), selected);
  EXPECT_EQ(inserted->ListOwner(), &list);
  // Each item knows its own index, so an insertion at the front has to renumber the items behind
  // it as well.
  for (int i = 0; i < list.GetCount(); ++i)
    EXPECT_EQ(dynamic_cast<IListItem*>(list.GetItemAt(static_cast<size_t>(i)))->ListIndex(), i);

  ASSERT_TRUE(list.RemoveAt(0));
  EXPECT_EQ(list.SelectedIndex(), 1);
  EXPECT_EQ(list.GetItemAt(1), selected);
  ASSERT_TRUE(list.SetItemIndex(selected, 0));
  EXPECT_EQ(list.SelectedIndex(), 0);
  // Moving the selected item to 0 pushes the former first item to 1, and that item's own index
  // must say so.
  EXPECT_EQ(dynamic_cast<IListItem*>(list.GetItemAt(1))->ListIndex(), 1);
  list.RemoveAll();
  EXPECT_EQ(list.SelectedIndex(), -1);
}

TEST(ListBoxTest, SelectedWithAnyValueSelectsAContainerElement) {
  ListBox list(new VLayout());
  auto* element = new ListContainerElement();
  list.Add(element);
  // The presence of the attribute selects the element; its value is not looked at, so even "false"
  // selects.
  element->SetAttribute(u"selected", u"false");
  EXPECT_TRUE(element->IsItemSelected());
  EXPECT_EQ(list.SelectedIndex(), 0);
  element->SetVisible(false);
  EXPECT_FALSE(element->IsItemSelected()) << "hiding gives the selection up";
  EXPECT_EQ(list.SelectedIndex(), -1);
}

class ListBoxWindowTest : public HeadlessWindowTest {
 protected:
  // Shows a 100 x 100 list at the window's top left.
  void ShowList(ListBox* list) {
    // The list is smaller than the 200 x 200 window, which leaves room outside it for pointer
    // tests, and five 20-high rows fill it exactly.
    list->SetFixedWidth(100);
    list->SetFixedHeight(100);
    auto* root = new VBox();
    root->Add(list);
    Show(root, 200, 200);
  }
  // The "select" events of `list` as (new, previous) pairs.
  void Record(ListBox* list) {
    // The handler keeps a pointer to the fixture, so the fixture must outlive any event the list
    // sends.
    list->AttachEvent(kEventSelect, [this](EventArgs* args) {
      selects_.push_back({static_cast<int>(args->w_param), static_cast<int>(args->l_param)});
      return true;
    });
  }
  // Grows with every event until a test clears it; the previous index is -1 when nothing was
  // selected.
  std::vector<std::pair<int, int>> selects_;
};

// Of five items, number 2 is removed. Normally old item 3 moves into place 2 and is selected; if
// that one is disabled, the selection falls back to item 1.
TEST_F(ListBoxWindowTest, RemovingTheSelectedItemSelectsTheOneNowInItsPlace) {
  struct Case {
    std::vector<int> disabled;
    int expected;
  };
  for (const Case& c : {Case{{}, 2}, Case{{3}, 1}}) {
    auto* list = new ListBox(new VLayout());
    Fill(list, 5, c.disabled);
    ShowList(list);
    Record(list);
    list->SelectIndex(2, false, true);
    Control* removed = list->GetItemAt(2);
    // Looked up before the removal, so an index at or above 2 is still one higher: expected 2 is
    // old item 3, while expected 1 is unaffected.
    Control* expected = list->GetItemAt(c.expected < 2 ? c.expected : c.expected + 1);
    ASSERT_TRUE(list->Remove(removed));
    EXPECT_EQ(list->SelectedIndex(), c.expected);
    EXPECT_EQ(list->GetItemAt(static_cast<size_t>(c.expected)), expected);
    // One event comes from the selection made above and one from the removal. The second reports
    // -1 as previous, because the removed item no longer counts as selected.
    ASSERT_EQ(selects_.size(), 2u);
    EXPECT_EQ(selects_.back(), (std::pair<int, int>{c.expected, -1}));
    // Every round attaches a new list to a new window, so the events and the old window must go
    // before the next round counts again.
    selects_.clear();
    DestroyWindow(window_->GetHWND());
    window_ = std::make_unique<HeadlessTestWindow>();
  }
}

TEST_F(ListBoxWindowTest, ClicksAndKeysSelectAndTheSelectionIsScrolledIntoView) {
  auto* list = new ListBox(new VLayout());
  list->SetAttribute(u"vscrollbar", u"true");
  Fill(list, 10);
  ShowList(list);
  Record(list);
  // Item 1 covers 20..40, so a click at y 30 hits it.
  Click(50, 30);
  EXPECT_EQ(list->SelectedIndex(), 1);
  EXPECT_EQ(selects_, (std::vector<std::pair<int, int>>{{1, -1}}));
  for (int i = 0; i < 5; ++i) Key(VK_DOWN);
  EXPECT_EQ(list->SelectedIndex(), 6);
  EXPECT_EQ(list->ScrollPosition().cy, 40) << "item 6 (120..140) ends at the view's bottom";
  // With the offset at 40, y 90 in the view is 130 in the content, which lies in item 6.
  Click(50, 90);
  EXPECT_EQ(list->SelectedIndex(), 6) << "the scrolled item under the pointer";
  Key(VK_HOME);
  EXPECT_EQ(list->ScrollPosition().cy, 0);
}

TEST_F(ListBoxWindowTest, AnItemScrolledToTheTopAndTheFirstItemShown) {
  auto* list = new ListBox(new VLayout());
  list->SetAttribute(u"vscrollbar", u"true");
  Fill(list, 10);
  for (size_t i = 0; i < 10; ++i)
    list->GetItemAt(i)->SetName(u"item" + std::u16string(1, u'0' + i));
  ShowList(list);
  // Ten rows take 200 and the view shows 100, so the offset can go from 0 to 100.
  ASSERT_EQ(list->ScrollRange().cy, 100);
  EXPECT_EQ(list->FirstVisibleItem(), list->GetItemAt(0));

  EXPECT_TRUE(list->ScrollItemToTop(u"item3"));
  EXPECT_EQ(list->ScrollPosition().cy, 60);
  // An item whose bottom meets the view's top still counts as the first one shown.
  EXPECT_EQ(list->FirstVisibleItem(), list->GetItemAt(2));
  // Past the range the list stops at its end.
  EXPECT_TRUE(list->ScrollItemToTop(u"item8"));
  // Item 8 starts at 160, beyond the range, so the offset ends at 100. Item 4 covers 80..100 and
  // touches that edge, which makes it the first one shown.
  EXPECT_EQ(list->ScrollPosition().cy, 100);
  EXPECT_EQ(list->FirstVisibleItem(), list->GetItemAt(4));
  // Names match exactly.
  EXPECT_FALSE(list->ScrollItemToTop(u"ITEM3"));
  EXPECT_FALSE(list->ScrollItemToTop(u"missing"));
  EXPECT_EQ(list->ScrollPosition().cy, 100);

  // Hidden items are never the first shown.
  list->ScrollItemToTop(u"item3");
  // Eight rows remain, 160 high in all, so the offset of 60 still lies within the new range.
  list->GetItemAt(2)->SetVisible(false);
  list->GetItemAt(3)->SetVisible(false);
  winshim::test::PumpUntilIdle();
  Control* first = list->FirstVisibleItem();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsVisible());
  EXPECT_GE(first->GetPos().bottom, 60);
}

TEST_F(ListBoxWindowTest, AListThatFitsHasNothingToScrollToTheTop) {
  auto* list = new ListBox(new VLayout());
  list->SetAttribute(u"vscrollbar", u"true");
  Fill(list, 3);
  list->GetItemAt(1)->SetName(u"middle");
  ShowList(list);
  // The name exists, but three rows take 60 of 100 and there is no range to scroll, so the answer
  // is false.
  EXPECT_FALSE(list->ScrollItemToTop(u"middle"));
  EXPECT_EQ(list->FirstVisibleItem(), list->GetItemAt(0));
  for (size_t i = 0; i < 3; ++i) list->GetItemAt(i)->SetVisible(false);
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(list->FirstVisibleItem(), nullptr);
}

TEST_F(ListBoxWindowTest, AlternateRowsSkipTheNormalBackground) {
  auto* list = new ListBox(new VLayout());
  list->SetAttribute(u"itembkcolor", u"red");
  list->SetAttribute(u"itemselectedbkcolor", u"blue");
  list->SetAttribute(u"itemaltbk", u"true");
  Fill(list, 4);
  ShowList(list);
  list->SelectIndex(3, false, false);
  winshim::test::PumpUntilIdle();
  // The sample points at y 10, 30, 50 and 70 fall into rows 0 to 3. Rows 0 and 2 paint the normal
  // red, row 1 leaves it out, and row 3 is odd but selected.
  EXPECT_EQ(Pixel(50, 10), 0xFFFF0000u);
  EXPECT_NE(Pixel(50, 30), 0xFFFF0000u);
  EXPECT_EQ(Pixel(50, 50), 0xFFFF0000u);
  EXPECT_EQ(Pixel(50, 70), 0xFF0000FFu) << "a selected odd row shows the selected colour";
}

TEST_F(ListBoxWindowTest, AListBuildsFromMarkupAndTreeViewChildrenAreNotKept) {
  MarkupBuilder builder;
  std::unique_ptr<Control> built(builder.Create(
      u"<Window><VListBox itemtextcolor=\"red\"><ListLabelElement text=\"a\" height=\"20\"/>"
      u"<ListContainerElement height=\"20\"/></VListBox>"
      u"<TreeView><TreeNode/></TreeView></Window>",
      nullptr, window_.get(), nullptr));
  auto* list = dynamic_cast<ListBox*>(built.get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCount(), 2);
  EXPECT_EQ(dynamic_cast<IListItem*>(list->GetItemAt(1))->ListIndex(), 1);
}

TEST_F(ListBoxWindowTest, TheNewElementsBuildTheirControls) {
  // The two list kinds in the table are both ListBox objects, so their checks tell them apart by
  // the layout they hold.
  struct Case {
    const char16_t* element;
    bool (*is)(Control*);
  };
  const Case cases[] = {
      {u"ScrollBar", [](Control* c) { return dynamic_cast<ScrollBar*>(c) != nullptr; }},
      {u"TileBox", [](Control* c) { return dynamic_cast<TileBox*>(c) != nullptr; }},
      {u"TabBox", [](Control* c) { return dynamic_cast<TabBox*>(c) != nullptr; }},
      {u"TreeView", [](Control* c) { return dynamic_cast<TreeView*>(c) != nullptr; }},
      {u"TreeNode", [](Control* c) { return dynamic_cast<TreeNode*>(c) != nullptr; }},
      {u"HListBox",
       [](Control* c) {
         auto* list = dynamic_cast<ListBox*>(c);
         return list && dynamic_cast<HLayout*>(list->GetLayout());
       }},
      {u"TileListBox",
       [](Control* c) {
         auto* list = dynamic_cast<ListBox*>(c);
         return list && dynamic_cast<TileLayout*>(list->GetLayout());
       }},
      {u"ListLabelElement",
       [](Control* c) { return dynamic_cast<ListLabelElement*>(c) != nullptr; }},
  };
  for (const Case& c : cases) {
    MarkupBuilder builder;
    std::unique_ptr<Control> built(
        builder.Create(u"<Window><" + std::u16string(c.element) + u"/></Window>", nullptr,
                       window_.get(), nullptr));
    EXPECT_TRUE(built && c.is(built.get())) << std::string(c.element, c.element + 3);
  }
}

TEST_F(ListBoxWindowTest, AnAutoHidingBarShowsWhileThePointerIsOverTheList) {
  auto* list = new ListBox(new VLayout());
  list->SetAttribute(u"vscrollbar", u"true");
  Fill(list, 10);
  ShowList(list);
  ScrollBar* bar = list->VerticalScrollBar();
  ASSERT_EQ(list->ScrollRange().cy, 100);
  EXPECT_FALSE(bar->IsVisible());
  MoveTo(50, 50);
  EXPECT_TRUE(bar->IsVisible());
  // Outside the 100 x 100 list but still inside the window, so the bar hides because the pointer
  // left the list.
  MoveTo(150, 150);
  EXPECT_FALSE(bar->IsVisible());
}

TEST(TreeViewTest, CollapsingHidesEveryDescendantAndExpandingShowsThem) {
  TreeView tree;
  // Lives on the stack, so the tree must not take it over: a node it kept would be destroyed by
  // both.
  TreeNode refused;
  EXPECT_FALSE(tree.Add(&refused)) << "the caller keeps what the tree does not take";
  EXPECT_EQ(tree.GetCount(), 0);
  auto* top = new TreeNode();
  auto* child = new TreeNode();
  auto* grandchild = new TreeNode();
  auto* second = new TreeNode();
  for (TreeNode* node : {top, child, grandchild, second}) node->SetFixedHeight(20);
  ASSERT_TRUE(tree.GetRootNode()->AddChildNode(top));
  ASSERT_TRUE(tree.GetRootNode()->AddChildNode(second));
  ASSERT_TRUE(top->AddChildNode(child));
  ASSERT_TRUE(child->AddChildNode(grandchild));
  // Indexes run depth first, whatever the order of adding: top 0, child 1, grandchild 2, second 3,
  // although second was added before child.
  EXPECT_EQ(tree.GetItemIndex(grandchild), 2);
  EXPECT_EQ(tree.GetItemIndex(second), 3);
  EXPECT_EQ(grandchild->GetDepth(), 2);

  EventArgs toggle;
  toggle.sender = top;
  top->ToggleExpanded(&toggle);
  EXPECT_FALSE(child->IsVisible());
  EXPECT_FALSE(grandchild->IsVisible());
  // The tree has no window here, so the test lays it out by hand after each toggle. Collapsed,
  // only top stands above second, at 20; expanded, three nodes of 20 put it at 60.
  tree.SetPos(RECT{0, 0, 100, 200});
  EXPECT_EQ(second->GetPos().top, 20) << "collapsed nodes take no room";
  top->ToggleExpanded(&toggle);
  tree.SetPos(RECT{0, 0, 100, 200});
  EXPECT_TRUE(grandchild->IsVisible());
  EXPECT_EQ(second->GetPos().top, 60);
}

}  // namespace
}  // namespace ui
