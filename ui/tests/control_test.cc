/*
 * Checks how a control reads its text attributes and how an event travels through it. Each
 * attribute case applies one value to a fresh control and runs its own check. An event goes to the
 * handlers for its type, then to those for all types, and the result decides whether markup
 * handlers and the default handling follow. A child's events can also reach its parent, through
 * bubbled handlers or, when the child takes no mouse input, as the parent's own.
 */
#include "ui/core/control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/box/box.h"
#include "ui/box/hbox.h"
#include "ui/box/vbox.h"

namespace ui {
namespace {

TEST(ControlAttributeTest, AttributeCases) {
  struct Case {
    const char16_t* name;
    const char16_t* value;
    std::function<void(Control&)> check;
  };
  // One number sets the whole border and leaves the side sizes at 0; four set the sides, the
  // second and fourth being top and bottom, and leave the whole border at 0. A negative width
  // becomes stretch and a negative minimum becomes -1, but a negative maximum stays as given. Even
  // the text false turns nofocus on. Unknown words leave the state normal and the alignment left.
  const Case cases[] = {
      {u"bordersize", u"2",
       [](Control& c) {
         EXPECT_EQ(c.GetBorderSize(), 2);
         EXPECT_EQ(c.GetSideBorderSizes().top, 0);
       }},
      {u"bordersize", u"0,1,0,1",
       [](Control& c) {
         EXPECT_EQ(c.GetBorderSize(), 0);
         EXPECT_EQ(c.GetSideBorderSizes().top, 1);
         EXPECT_EQ(c.GetSideBorderSizes().bottom, 1);
         EXPECT_EQ(c.GetSideBorderSizes().left, 0);
       }},
      {u"width", u"-3", [](Control& c) { EXPECT_EQ(c.GetFixedWidth(), kSizeStretch); }},
      {u"width", u"auto", [](Control& c) { EXPECT_EQ(c.GetFixedWidth(), kSizeAuto); }},
      {u"minwidth", u"-5", [](Control& c) { EXPECT_EQ(c.GetMinWidth(), -1); }},
      {u"maxwidth", u"-5", [](Control& c) { EXPECT_EQ(c.GetMaxWidth(), -5); }},
      {u"nofocus", u"false", [](Control& c) { EXPECT_TRUE(c.IsNoFocus()); }},
      {u"state", u"hot",
       [](Control& c) {
         // A state set by attribute has its full alpha at once, without a fade.
         EXPECT_EQ(c.GetState(), kControlStateHot);
         EXPECT_EQ(c.GetHotAlpha(), 255);
       }},
      {u"state", u"glowing", [](Control& c) { EXPECT_EQ(c.GetState(), kControlStateNormal); }},
      {u"tooltip", u"one<n>two", [](Control& c) { EXPECT_EQ(c.GetToolTip(), u"one\r\ntwo"); }},
      {u"halign", u"middle", [](Control& c) { EXPECT_EQ(c.GetHorAlignType(), kHorAlignLeft); }},
      {u"margin", u"1;2", [](Control& c) { EXPECT_EQ(c.GetMargin().top, 2); }},
      {u"hotcolor", u"red",
       [](Control& c) { EXPECT_NE(c.Animations().GetPlayer(AnimationKind::kFadeHot), nullptr); }},
  };
  for (const Case& c : cases) {
    // The name is narrowed character by character, which is enough for plain ASCII.
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    Control control;
    control.SetAttribute(c.name, c.value);
    c.check(control);
  }
}

TEST(ControlAttributeTest, AttributeListsNeedOneBlankAndQuotes) {
  struct Case {
    const char16_t* list;
    int width;
    int height;
  };
  // What comes before a break in the form is kept and what follows is lost. A second blank or a
  // missing closing quote costs just the height, while the unquoted width at the front costs both.
  const Case cases[] = {
      {u"width=\"10\" height=\"20\"", 10, 20},
      {u"width=\"10\"  height=\"20\"", 10, -1},
      {u"width=10 height=\"20\"", -1, -1},
      {u"width=\"10\" height=\"20", 10, -1},
  };
  for (const Case& c : cases) {
    Control control;
    control.ApplyAttributeList(c.list);
    EXPECT_EQ(control.GetFixedWidth(), c.width);
    EXPECT_EQ(control.GetFixedHeight(), c.height);
  }
}

TEST(ControlEventTest, AllHandlersReplaceTheResultAndFalseStopsTheDefault) {
  Control control;
  std::vector<std::string> order;
  control.AttachEvent(kEventMouseButtonDown, [&](EventArgs*) {
    order.push_back("type");
    return false;
  });
  control.AttachEvent(kEventAll, [&](EventArgs*) {
    order.push_back("all");
    return true;
  });
  control.AttachMarkupEvent(kEventMouseButtonDown, [&](EventArgs*) {
    order.push_back("markup");
    return true;
  });
  control.SendEvent(kEventMouseButtonDown);
  // The type handler's false is replaced by the true of the handler for all events, so the markup
  // handler runs, and so does the default handling that sets the pushed state.
  EXPECT_EQ(order, (std::vector<std::string>{"type", "all", "markup"}));
  EXPECT_EQ(control.GetState(), kControlStatePushed);

  Control refusing;
  refusing.AttachEvent(kEventMouseButtonDown, [](EventArgs*) { return false; });
  bool markup_ran = false;
  refusing.AttachMarkupEvent(kEventAll, [&](EventArgs*) { return markup_ran = true; });
  refusing.SendEvent(kEventMouseButtonDown);
  EXPECT_EQ(refusing.GetState(), kControlStateNormal);
  EXPECT_FALSE(markup_ran);
}

TEST(ControlEventTest, BubbledEventsSkipTheParentsOwnHandlersButReachBubbledOnes) {
  // Held by a raw pointer because a handler below deletes the box, and the child with it.
  auto* box = new HBox();
  auto* child = new Control();
  box->Add(child);
  // Boxes bind their children when they have a window; without one the test binds it.
  child->SetWindow(nullptr, box, false);
  bool parent_handler = false;
  box->AttachEvent(kEventAll, [&](EventArgs*) { return parent_handler = true; });
  std::vector<Control*> bubbled_senders;
  box->AddBubbledHandler(kEventAll, [&](EventArgs* args) {
    bubbled_senders.push_back(args->sender);
    return true;
  });
  child->SendEvent(kEventScrollChange);
  EXPECT_FALSE(parent_handler);
  EXPECT_EQ(bubbled_senders, std::vector<Control*>{child});

  // A bubbled handler that deletes the box ends the dispatch after its list: the "all" list that
  // would follow does not run.
  box->AddBubbledHandler(kEventValueChange, [&](EventArgs*) {
    delete box;
    return true;
  });
  bubbled_senders.clear();
  // The child dies with the box: raise the event from a record made beforehand.
  EventArgs args;
  args.type = kEventValueChange;
  args.sender = child;
  box->DispatchEvent(&args);
  // The vector belongs to the test and not to the box, so it can still be read after the deletion.
  EXPECT_TRUE(bubbled_senders.empty());
}

TEST(ControlEventTest, ReleaseOutsideLeavesTheControlNormalWithoutActivation) {
  Control control;
  control.SetPos(RECT{0, 0, 10, 10});
  control.SendEvent(kEventMouseButtonDown);
  EXPECT_EQ(control.GetState(), kControlStatePushed);
  // Built by hand because the outcome depends on mouse_pos: 50,50 lies outside the 10 x 10 control
  // and 5,5 inside it.
  EventArgs up;
  up.type = kEventMouseButtonUp;
  up.sender = &control;
  up.mouse_pos = POINT{50, 50};
  control.DispatchEvent(&up);
  EXPECT_EQ(control.GetState(), kControlStateNormal);
  control.SendEvent(kEventMouseButtonDown);
  up.mouse_pos = POINT{5, 5};
  control.DispatchEvent(&up);
  EXPECT_EQ(control.GetState(), kControlStateHot);
  EXPECT_EQ(control.GetHotAlpha(), 255);
}

TEST(ControlEventTest, MouseEventsOfAMouseDisabledControlGoToItsParent) {
  auto box = std::make_unique<HBox>();
  auto* child = new Control();
  box->Add(child);
  child->SetWindow(nullptr, box.get(), false);
  child->SetMouseEnabled(false);
  // Unlike the bubbled event above, which skips the parent's own handlers, this one is handled by
  // the parent as if it were its own.
  child->SendEvent(kEventMouseButtonDown);
  EXPECT_EQ(child->GetState(), kControlStateNormal);
  EXPECT_EQ(box->GetState(), kControlStatePushed) << "the parent's default handling";
}

}  // namespace
}  // namespace ui
