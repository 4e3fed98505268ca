/*
 * Checks label text, alignment and measuring, and the events that buttons, check boxes and options
 * send. The label tests use bare controls without a window. The button tests put controls into a
 * window on the headless backend, drive them with key events or Activate, and compare the log of
 * names and event digits that the fixture keeps, so the order of events counts as well as their
 * number.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/box/hbox.h"
#include "ui/control/button.h"
#include "ui/control/checkbox.h"
#include "ui/control/label.h"
#include "ui/control/option.h"
#include "ui/core/window.h"
#include "ui/resources/global_registry.h"
#include "ui/resources/muti_lan_support.h"
#include "winshim/test.h"

namespace ui {
namespace {

// The words act on the bits of the style passed in. "center bottom" adds 0x01 and 0x08 to 0x8120,
// giving 0x8129; "right" on 0x8125 clears 0x25 and sets 0x02, giving 0x8102. An unknown word
// leaves the style as it was.
TEST(LabelTest, AlignWordsChangeTheStyleInTheirOrder) {
  struct Case {
    uint32_t style;
    const char16_t* value;
    uint32_t expected;
  };
  const Case cases[] = {
      {0x8120, u"right", 0x8102},
      {0x8125, u"right", 0x8102},  // a button's text moves to the top
      {0x8120, u"left vcenter", 0x8125},
      {0x8120, u"center bottom", 0x8129},
      {0x8125, u"left", 0x8100},
      {0x8120, u"top", 0x8120},
      {0x8120, u"sideways", 0x8120},
  };
  // A failure prints the starting style in hex, as the table writes it.
  for (const Case& c : cases)
    EXPECT_EQ(ApplyAlignWords(c.style, c.value), c.expected) << std::hex << c.style;
}

TEST(LabelTest, TextWinsOverTheTextIdAndAutoLabelsMeasureTheirText) {
  Label label;
  // An id with no entry gives empty text, not the id itself.
  label.SetAttribute(u"textid", u"no_such_id");
  EXPECT_EQ(label.ResolvedText(), u"");
  EXPECT_EQ(label.EstimateSize(SIZE{500, 500}).cx, 0) << "empty text measures nothing";
  label.SetAttribute(u"text", u"Install");
  EXPECT_EQ(label.ResolvedText(), u"Install");
  label.SetAttribute(u"textpadding", u"3,4,5,6");
  SIZE size = label.EstimateSize(SIZE{500, 500});
  // The padding is left, top, right, bottom, so the width gains 3 + 5 and the height 4 + 6. The 20
  // and the 5 are loose lower bounds for the text, since its exact size depends on the font.
  EXPECT_GT(size.cx, 3 + 5 + 20);
  EXPECT_GT(size.cy, 4 + 6 + 5);

  // A plain label measures its text, but a LabelBox stretches by default.
  LabelBox box;
  EXPECT_EQ(box.GetFixedWidth(), kSizeStretch);
  EXPECT_EQ(label.GetTextStyle(), 0x8120u);
}

// The text is far wider than 200 pixels, so the width stops at the 200 offered and the rest goes
// into further lines.
TEST(LabelTest, AMultiLineAutoLabelWrapsToTheParentWidth) {
  Label label;
  label.SetAttribute(u"singleline", u"false");
  label.SetAttribute(u"maxwidth", u"stretch");
  label.SetText(
      u"Setup installs the application into the folder below; choose another folder "
      u"to install it elsewhere, then press the button.");
  // Switched on by hand, so the last check shows that a wrapped estimate does not clear it.
  label.SetReEstimateSize(true);
  SIZE size = label.EstimateSize(SIZE{200, 999});
  EXPECT_EQ(size.cx, 200);
  EXPECT_GT(size.cy, 30) << "several lines";
  EXPECT_TRUE(label.IsReEstimateSize()) << "the wrap asks to be measured again";
}

class ButtonTest : public ::testing::Test {
 protected:
  class TestWindow : public Window {
   public:
    std::u16string GetClassName() const override { return u"UiButtonTestWindow"; }
  };
  // The backend is chosen before the window is created. If that fails, the assertion returns early
  // and hwnd_ and root_ stay null.
  void SetUp() override {
    ASSERT_TRUE(winshim::test::UseBackend("headless"));
    hwnd_ = window_.Create(nullptr, u"", WS_POPUP, 0, false, RECT{0, 0, 300, 100});
    root_ = new HBox();
    window_.AttachRootControl(root_);
  }
  // Runs while window_ is still alive, as the fixture's members are destroyed after TearDown.
  void TearDown() override { DestroyWindow(hwnd_); }
  // Creates a named control under the root; the window's tree then owns it. The handler is
  // attached last, so events raised by the naming or grouping are not logged. The digit is the
  // event type less 28: click, select and unselect must be 29, 30 and 31 to give 1, 2 and 3, so
  // renumbering those types breaks the expected strings.
  template <typename T>
  T* Add(const std::u16string& name, const std::u16string& group = std::u16string()) {
    auto* control = new T();
    control->SetName(name);
    root_->Add(control);
    if (!group.empty()) control->SetAttribute(u"group", group);
    control->AttachEvent(kEventAll, [this, name](EventArgs* args) {
      if (args->type == kEventClick || args->type == kEventSelect || args->type == kEventUnSelect)
        events_.push_back(name + u":" + std::u16string(1, u'0' + (args->type - 28)));
      return true;
    });
    return control;
  }
  // Sends the event straight to the control, so the test need not give it the focus first.
  void Key(Control* control, char16_t key) { control->SendEvent(kEventKeyDown, key, 0, key); }
  TestWindow window_;
  HWND hwnd_ = nullptr;
  HBox* root_ = nullptr;
  std::vector<std::u16string> events_;  // name:1 click, :2 select, :3 unselect
};

// A button answers with a click, a check box with select and unselect in turn and no click. The x
// shows that another key does nothing.
TEST_F(ButtonTest, SpaceOrReturnActivates) {
  Button* button = Add<Button>(u"b");
  Key(button, u' ');
  Key(button, u'\r');
  Key(button, u'x');
  EXPECT_EQ(events_, (std::vector<std::u16string>{u"b:1", u"b:1"}));
  CheckBox* check = Add<CheckBox>(u"c");
  Key(check, u' ');
  Key(check, u'\r');
  EXPECT_EQ(events_, (std::vector<std::u16string>{u"b:1", u"b:1", u"c:2", u"c:3"}));
  button->SetEnabled(false);
  Key(button, u' ');
  EXPECT_EQ(events_.size(), 4u) << "a disabled button sends nothing";
}

TEST_F(ButtonTest, OptionsOfAGroupAreExclusive) {
  Option* a = Add<Option>(u"a", u"g");
  Option* b = Add<Option>(u"b", u"g");
  Option* loner = Add<Option>(u"loner");
  a->Activate();
  EXPECT_EQ(events_, (std::vector<std::u16string>{u"a:2"}));
  a->Activate();
  EXPECT_EQ(events_.size(), 1u) << "a selected option stays as it is";
  // The old option is unselected first, so a:3 comes before b:2 in the log.
  b->Activate();
  EXPECT_EQ(events_, (std::vector<std::u16string>{u"a:2", u"a:3", u"b:2"}));
  EXPECT_FALSE(a->IsSelected());
  loner->Activate();
  EXPECT_FALSE(loner->IsSelected()) << "an option without a group ignores activation";

  // Markup "selected" on a member unselects the selected one.
  a->SetAttribute(u"selected", u"true");
  // b was selected by its Activate above; selecting a through the attribute keeps the group
  // exclusive just as activation does.
  EXPECT_FALSE(b->IsSelected());
  // An option taken out of the group is no longer unselected by the others.
  a->SetAttribute(u"group", u"");
  // a keeps its selection when it leaves the group, so afterwards both are selected.
  b->Activate();
  EXPECT_TRUE(a->IsSelected());
  EXPECT_TRUE(b->IsSelected());
}

}  // namespace
}  // namespace ui
