/*
 * Drives a Combo first through selection by index and then in a headless form where its drop-down
 * opens as a native popup. Opening moves the items from the combo box into the popup's list;
 * closing hands them back and destroys the popup. ShowCombo builds the form and records click and
 * select events in events_, and Open clicks the combo box and returns the popup's handle. Tests
 * keep that handle, because GetDropDown is null once the popup has closed.
 */
#include "ui/list/combo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_window_fixture.h"
#include "ui/box/vbox.h"
#include "ui/list/combo_wnd.h"
#include "ui/list/list_label_element.h"
#include "ui/scroll/scrollable_box.h"

namespace ui {
namespace {

// The label holds a single digit, so number must stay within 0 to 9. The fixed height of 20 is
// what the expected drop-down heights and the click points are worked out from.
ListLabelElement* Item(int number, bool visible = true) {
  auto* item = new ListLabelElement();
  item->SetFixedWidth(kSizeStretch);
  item->SetFixedHeight(20);
  item->SetText(u"item " + std::u16string(1, static_cast<char16_t>(u'0' + number)));
  item->SetVisible(visible);
  return item;
}

TEST(ComboSelectionTest, SelectionFollowsIndexesInsertionsAndRemovals) {
  Combo combo;
  for (int i = 0; i < 5; ++i) combo.Add(Item(i, i != 3));
  // An index past the end is cut to the last item: 7 among five items selects 4.
  EXPECT_TRUE(combo.SelectIndex(4 + 3, false, false));
  EXPECT_EQ(combo.SelectedIndex(), 4);
  // An invisible item cannot be selected, and the old selection is gone then.
  EXPECT_FALSE(combo.SelectIndex(3, false, false));
  EXPECT_EQ(combo.SelectedIndex(), -1);
  EXPECT_FALSE(dynamic_cast<IListItem*>(combo.GetItemAt(4))->IsItemSelected());
  ASSERT_TRUE(combo.SelectIndex(2, false, false));
  EXPECT_FALSE(combo.SelectIndex(-1, false, false));
  EXPECT_EQ(combo.SelectedIndex(), -1);

  ASSERT_TRUE(combo.SelectIndex(2, false, false));
  ASSERT_TRUE(combo.AddAt(Item(9), 0));
  // The insertion in front moves the selected item from 2 to 3, and the loop below checks that
  // each item's own index was renumbered too.
  EXPECT_EQ(combo.SelectedIndex(), 3);
  for (int i = 0; i < combo.GetCount(); ++i)
    EXPECT_EQ(dynamic_cast<IListItem*>(combo.GetItemAt(static_cast<size_t>(i)))->ListIndex(), i);
  // Removing the selected item selects what a backward search from its place finds.
  ASSERT_TRUE(combo.RemoveAt(3));
  // The items were 9, 0, 1, 2, 3, 4 before the removal. Afterwards the invisible 3 stands at index
  // 3, so the search passes over it and stops at item 1, which has index 2.
  EXPECT_EQ(combo.SelectedIndex(), 2);
  EXPECT_TRUE(dynamic_cast<IListItem*>(combo.GetItemAt(2))->IsItemSelected());
  EXPECT_FALSE(combo.RemoveAt(40));
  combo.RemoveAll();
  EXPECT_EQ(combo.SelectedIndex(), -1);
  EXPECT_FALSE(combo.SelectIndex(0, false, false));
}

TEST(ComboSelectionTest, DropBoxSizeReadsAWidthAndAHeight) {
  struct Case {
    const char16_t* value;
    SIZE size;
  };
  // The numbers may be parted by a comma or an x. A lone number is the width, and the height then
  // takes its default.
  const Case cases[] = {
      {u"0,150", {0, 150}},
      {u"240x90", {240, 90}},
      {u"120", {120, Combo::kDefaultDropHeight}},
      {u"", {0, Combo::kDefaultDropHeight}},
  };
  for (const Case& c : cases) {
    Combo combo;
    combo.SetAttribute(u"dropboxsize", c.value);
    EXPECT_EQ(combo.GetDropBoxSize().cx, c.size.cx);
    EXPECT_EQ(combo.GetDropBoxSize().cy, c.size.cy);
  }
}

class ComboTest : public HeadlessWindowTest {
 protected:
  // Follows from ShowCombo, in client coordinates of the form: the root's padding of 20 and the
  // combo box's fixed 200 x 28. These must change together.
  static constexpr RECT kComboRect{20, 20, 220, 48};

  void ShowCombo(int count, const std::u16string& drop_box_size = std::u16string()) {
    GlobalRegistry::SetTextColorValue(u"bk_wnd_lightcolor", u"#FFFFFFFF");
    GlobalRegistry::SetTextColorValue(u"combobox_border", u"#FF808080");
    root_ = new VBox();
    root_->SetBackgroundColor(u"white");
    root_->GetLayout()->SetPadding(RECT{20, 20, 20, 20});
    combo_ = new Combo();
    combo_->SetFixedWidth(200);
    combo_->SetFixedHeight(28);
    if (!drop_box_size.empty()) combo_->SetAttribute(u"dropboxsize", drop_box_size);
    for (int i = 0; i < count; ++i) combo_->Add(Item(i));
    root_->Add(combo_);
    root_->Add(SizedControl(200, 28));
    hwnd_ = Show(root_, 300, 300);
    // Attached after the items are added and the form is shown, so what happens during the set-up
    // is not recorded. Returning true lets the combo box's own handling go on.
    combo_->AttachEvent(kEventAll, [this](EventArgs* args) {
      if (args->type == kEventClick || args->type == kEventSelect)
        events_.push_back(
            {args->type, static_cast<int>(args->w_param), static_cast<int>(args->l_param)});
      return true;
    });
  }
  // A click on the combo box opens its drop-down.
  HWND Open() {
    // Half way down the combo box: 20 + 28 / 2 = 34.
    Click(100, 34);
    CComboWnd* drop_down = combo_->GetDropDown();
    return drop_down ? drop_down->GetHWND() : nullptr;
  }
  RECT DropRect() const {
    RECT rect{};
    GetWindowRect(combo_->GetDropDown()->GetHWND(), &rect);
    return rect;
  }
  int Count(int32_t type) const {
    int n = 0;
    for (const Event& event : events_) n += event.type == type;
    return n;
  }
  // With items in an open drop-down this is false, since their parent is then the popup's list.
  bool ItemsBelongToTheCombo() const {
    for (int i = 0; i < combo_->GetCount(); ++i) {
      Control* item = combo_->GetItemAt(static_cast<size_t>(i));
      if (item->GetParent() != combo_ || item->GetWindow() != window_.get()) return false;
    }
    return true;
  }

  struct Event {
    int32_t type;
    int w_param;
    int l_param;
  };
  VBox* root_ = nullptr;
  Combo* combo_ = nullptr;
  HWND hwnd_ = nullptr;
  std::vector<Event> events_;
};

TEST_F(ComboTest, OpensBelowWithItsItemsAndClosesOnAChoice) {
  ShowCombo(3);
  HWND popup = Open();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(IsWindowVisible(popup));
  EXPECT_EQ(Count(kEventClick), 1);
  // One pixel below the combo box, as wide, as high as its items and the list's border.
  RECT drop = DropRect();
  EXPECT_EQ(drop.left, kLeft + kComboRect.left);
  EXPECT_EQ(drop.top, kTop + kComboRect.bottom + 1);
  EXPECT_EQ(drop.right, kLeft + kComboRect.right);
  EXPECT_EQ(drop.bottom - drop.top, 3 * 20 + 2);
  ScrollableBox* list = combo_->GetDropDown()->GetList();
  ASSERT_EQ(list->GetCount(), 3);
  EXPECT_EQ(combo_->GetItemAt(1)->GetParent(), list);

  // The second item, in the popup over the form.
  Click(100, kComboRect.bottom + 1 + 1 + 20 + 10);
  EXPECT_EQ(combo_->SelectedIndex(), 1);
  ASSERT_EQ(Count(kEventSelect), 1);
  EXPECT_EQ(events_.back().w_param, 1);
  // l_param carries the index selected before: -1 for none here, 1 in the test of keys in the open
  // drop-down.
  EXPECT_EQ(events_.back().l_param, -1);
  EXPECT_EQ(combo_->GetDropDown(), nullptr);
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_TRUE(ItemsBelongToTheCombo());
  EXPECT_EQ(window_->GetFocus(), combo_);
  // Closed, the combo box opens again.
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Count(kEventClick), 2);
}

TEST_F(ComboTest, DropDownsTakeTheirHeightFromTheItemsUpToTheDropBoxSize) {
  struct Case {
    const char* what;
    int items;
    const char16_t* drop_box_size;
    int height;
    bool scrolls;
  };
  // Ten items need 10 * 20 + 2 = 202, more than 150, so the height stops at 150 and the list
  // scrolls. Without items just the two border pixels remain. A width of 0 in the size stands for
  // the combo box's own width.
  const Case cases[] = {
      {"an empty combo box", 0, u"", 2, false},
      {"items that fit", 4, u"0,150", 4 * 20 + 2, false},
      {"items that do not fit", 10, u"0,150", 150, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShowCombo(c.items, c.drop_box_size);
    ASSERT_NE(Open(), nullptr);
    RECT drop = DropRect();
    EXPECT_EQ(drop.bottom - drop.top, c.height);
    EXPECT_EQ(drop.right - drop.left, kComboRect.right - kComboRect.left);
    EXPECT_EQ(combo_->GetDropDown()->GetList()->ScrollRange().cy > 0, c.scrolls);
    // The cases share one fixture object, so the old window and its queued messages go before a
    // new window takes its place.
    DestroyWindow(hwnd_);
    winshim::test::PumpUntilIdle();
    window_ = std::make_unique<HeadlessTestWindow>();
    events_.clear();
  }
}

TEST_F(ComboTest, OpensAboveWhenTheWorkAreaEndsBelowIt) {
  ShowCombo(3);
  // The work area ends at 760: the combo box's bottom at 748 leaves no room below.
  SetWindowPos(hwnd_, nullptr, kLeft, 700, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  winshim::test::PumpUntilIdle();
  combo_->Activate();
  ASSERT_NE(combo_->GetDropDown(), nullptr);
  RECT drop = DropRect();
  // Below, the popup would reach 749 + 62 = 811, past 760. Above, it ends right at the combo box's
  // top, 720, without the one-pixel gap used below, and starts at 658.
  EXPECT_EQ(drop.bottom, 700 + kComboRect.top);
  EXPECT_EQ(drop.top, 700 + kComboRect.top - (3 * 20 + 2));
  EXPECT_EQ(drop.left, kLeft + kComboRect.left);
}

TEST_F(ComboTest, KeysInTheOpenDropDownChooseOrCloseIt) {
  struct Case {
    const char* what;
    int key;
    int selected;
    int select_events;
  };
  const Case cases[] = {
      {"Down selects the next item", VK_DOWN, 2, 1},
      {"Up selects the previous item", VK_UP, 0, 1},
      {"Return keeps the selection", VK_RETURN, 1, 0},
      {"Escape restores the selection it opened with", VK_ESCAPE, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShowCombo(4);
    // This selection raises no select event, so the counts checked below come from the key alone.
    ASSERT_TRUE(combo_->SelectIndex(1, false, true));
    HWND popup = Open();
    ASSERT_NE(popup, nullptr);
    // Each key in the table closes the popup, the arrows as well, so a single key press is a whole
    // choice.
    Key(c.key);
    EXPECT_EQ(combo_->SelectedIndex(), c.selected);
    EXPECT_EQ(Count(kEventSelect), c.select_events);
    if (c.select_events > 0) {
      EXPECT_EQ(events_.back().w_param, c.selected);
      EXPECT_EQ(events_.back().l_param, 1);
    }
    EXPECT_EQ(combo_->GetDropDown(), nullptr);
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_TRUE(ItemsBelongToTheCombo());
    DestroyWindow(hwnd_);
    winshim::test::PumpUntilIdle();
    window_ = std::make_unique<HeadlessTestWindow>();
    events_.clear();
  }
}

TEST_F(ComboTest, KeysOnAClosedComboSelectWithoutSelectEvents) {
  ShowCombo(4);
  ASSERT_TRUE(combo_->SelectIndex(2, false, false));
  combo_->SetFocus();
  Key(VK_DOWN);
  EXPECT_EQ(combo_->SelectedIndex(), 3);
  Key(VK_HOME);
  EXPECT_EQ(combo_->SelectedIndex(), 0);
  // Unlike in the open drop-down, keys move the selection here without telling the handlers
  // through a select event.
  EXPECT_EQ(Count(kEventSelect), 0);
  EXPECT_EQ(combo_->GetDropDown(), nullptr);
}

TEST_F(ComboTest, TheFocusLeavingTheDropDownClosesIt) {
  ShowCombo(3);
  HWND popup = Open();
  ASSERT_NE(popup, nullptr);
  // The popup takes the native focus when it opens, so giving the focus to the form is what closes
  // it.
  EXPECT_EQ(GetFocus(), popup);
  SetFocus(hwnd_);
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(combo_->GetDropDown(), nullptr);
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_EQ(combo_->SelectedIndex(), -1);
  EXPECT_TRUE(ItemsBelongToTheCombo());
}

TEST_F(ComboTest, AReleaseOnTheListsScrollBarKeepsTheDropDownOpen) {
  ShowCombo(10, u"0,100");
  HWND popup = Open();
  ASSERT_NE(popup, nullptr);
  ScrollableBox* list = combo_->GetDropDown()->GetList();
  ScrollBar* bar = list->VerticalScrollBar();
  ASSERT_TRUE(bar != nullptr && list->ScrollRange().cy > 0);
  RECT drop = DropRect();
  // The bar shows while the pointer is over the list.
  MoveTo(drop.left - kLeft + 20, drop.top - kTop + 12);
  ASSERT_TRUE(bar->IsVisible());
  // The thumb's rectangle is relative to the popup. Adding the popup's offset from the form gives
  // the client point that Click takes, and three pixels above the lower edge still hits the thumb.
  RECT thumb = bar->GetPos();
  // Client points of the form over the popup's scroll bar.
  Click(drop.left - kLeft + (thumb.left + thumb.right) / 2, drop.top - kTop + thumb.bottom - 3);
  EXPECT_EQ(combo_->GetDropDown() != nullptr, true);
  EXPECT_TRUE(IsWindow(popup));
  Click(drop.left - kLeft + 20, drop.top - kTop + 12);
  EXPECT_EQ(combo_->GetDropDown(), nullptr);
  EXPECT_FALSE(IsWindow(popup));
}

TEST_F(ComboTest, AnItemScrolledIntoViewStaysPutWhenAlreadyInView) {
  ShowCombo(10, u"0,102");
  ASSERT_TRUE(combo_->SelectIndex(8, false, false));
  ASSERT_NE(Open(), nullptr);
  CComboWnd* drop_down = combo_->GetDropDown();
  ScrollableBox* list = drop_down->GetList();
  // The list opens at the top, whichever item is selected.
  EXPECT_EQ(list->ScrollPosition().cy, 0);
  // Item 8 (content rows 161-181, below a 1-pixel border) ends at the list's bottom (102).
  drop_down->ScrollItemIntoView(8);
  EXPECT_EQ(list->ScrollPosition().cy, 181 - 102);
  // Items already in view leave the list where it is.
  drop_down->ScrollItemIntoView(8);
  EXPECT_EQ(list->ScrollPosition().cy, 181 - 102);
  // Scrolled to 79, the list shows rows 79 to 181, and item 6 at rows 121 to 141 lies inside.
  drop_down->ScrollItemIntoView(6);
  EXPECT_EQ(list->ScrollPosition().cy, 181 - 102);
  // Item 1 (rows 21-41) starts at the list's top.
  drop_down->ScrollItemIntoView(1);
  EXPECT_EQ(list->ScrollPosition().cy, 21);
}

TEST_F(ComboTest, DestroyingTheComboWhileItsDropDownIsOpenIsSafe) {
  ShowCombo(3);
  HWND popup = Open();
  ASSERT_NE(popup, nullptr);
  // The form drops the combo box (deleted at once) with the list still open.
  root_->SetDelayedDestroy(false);
  ASSERT_TRUE(root_->Remove(combo_));
  // The control is already deleted, so the pointer is cleared to keep the rest of the test off it.
  combo_ = nullptr;
  EXPECT_FALSE(IsWindow(popup));
  winshim::test::PumpUntilIdle();
  // The form goes on: its other control takes the focus and repaints.
  root_->GetItemAt(0)->SetFocus();
  InvalidateRect(hwnd_, nullptr, FALSE);
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(window_->GetFocus(), root_->GetItemAt(0));
}

TEST_F(ComboTest, AComboDeletedByItsSelectHandlerInTheDropDownGoesSafely) {
  ShowCombo(3);
  HWND popup = Open();
  ASSERT_NE(popup, nullptr);
  root_->SetDelayedDestroy(false);
  combo_->AttachEvent(kEventSelect, [this](EventArgs*) {
    root_->Remove(combo_);
    combo_ = nullptr;
    // False stops the default handling of an event whose control has just been deleted.
    return false;
  });
  // Down reaches the combo box from inside the drop-down's key message.
  Key(VK_DOWN);
  EXPECT_EQ(combo_, nullptr);
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_EQ(root_->GetCount(), 1);
}

TEST_F(ComboTest, DestroyingTheFormWhileTheDropDownIsOpenIsSafe) {
  ShowCombo(3);
  HWND popup = Open();
  ASSERT_NE(popup, nullptr);
  DestroyWindow(hwnd_);
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_EQ(combo_->GetDropDown(), nullptr);
  // Checked before the window object goes: the loss of the native window alone returns the items,
  // while the combo box still exists.
  EXPECT_TRUE(ItemsBelongToTheCombo());
  winshim::test::PumpUntilIdle();
  // The controls go with the window object.
  window_.reset();
  // From here on root_ and combo_ point to deleted controls.
  window_ = std::make_unique<HeadlessTestWindow>();
}

TEST_F(ComboTest, ADropDownThatCannotBeMadeLeavesTheComboUsable) {
  ShowCombo(3);
  // The form's native window is gone: a drop-down cannot be made over it.
  DestroyWindow(hwnd_);
  winshim::test::PumpUntilIdle();
  combo_->Activate();
  EXPECT_EQ(combo_->GetDropDown(), nullptr);
  EXPECT_EQ(Count(kEventClick), 0);
  EXPECT_TRUE(ItemsBelongToTheCombo());
  // Selection works without a native window, and it lasts: after the new window is made, Up moves
  // from this item 2 to 1.
  EXPECT_TRUE(combo_->SelectIndex(2, false, true));
  // A new native window for the same form: the combo box opens and chooses as before.
  hwnd_ = window_->Create(nullptr, u"test", WS_POPUP, 0, false,
                          RECT{kLeft, kTop, kLeft + 300, kTop + 300});
  ASSERT_NE(hwnd_, nullptr);
  ShowWindow(hwnd_, SW_SHOW);
  winshim::test::PumpUntilIdle();
  HWND popup = Open();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(Count(kEventClick), 1);
  Key(VK_UP);
  EXPECT_EQ(combo_->SelectedIndex(), 1);
  EXPECT_FALSE(IsWindow(popup));
}

}  // namespace
}  // namespace ui
