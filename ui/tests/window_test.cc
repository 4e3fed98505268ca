/*
 * Tests the core window against a headless backend: pointer routing, capture, focus, painting,
 * shadow padding, tooltips and delayed deletion of controls. A test builds a control tree, hands
 * it to Show, injects mouse input or advances a manual clock, pumps the queue, and then reads
 * control states, recorded events or window pixels. Colours, the clock and the pointer are shared
 * between tests, so the fixture sets them up before each test, and resets the tables and the clock
 * afterwards. The last test paints a control straight into a bitmap canvas without a window.
 */
#include "ui/core/window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/dib_canvas.h"
#include "testing/image_fixtures.h"
#include "testing/temp_dir.h"
#include "ui/box/box.h"
#include "ui/box/hbox.h"
#include "ui/box/vbox.h"
#include "ui/core/control.h"
#include "ui/resources/global_registry.h"
#include "winshim/test.h"

namespace ui {
namespace {

// CS_DBLCLKS is what makes Windows turn a quick second press into a double-click message; the
// double-click test depends on it.
class TestWindow : public Window {
 public:
  std::u16string GetClassName() const override { return u"UiTestWindow"; }
  UINT GetClassStyle() const override { return CS_DBLCLKS; }
};

// Writes down the events a control's handlers see (its own, not bubbled ones), leaving out the
// "setcursor" that comes with every pointer message.
class Recorder {
 public:
  // The handler keeps the recorder's address and the bare name pointer, so both must stay valid as
  // long as the control can raise events. An event of type 15 on a control watched as "A" is
  // stored as "A:15".
  void Watch(Control* control, const char* name) {
    control->AttachEvent(kEventAll, [this, name](EventArgs* args) {
      if (args->type == kEventSetCursor) return true;
      events_.push_back(std::string(name) + ":" + std::to_string(args->type));
      return true;
    });
  }
  // Swapping empties the log, so each call returns just the events since the previous one and a
  // test can compare step by step.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(events_);
    return taken;
  }

 private:
  std::vector<std::string> events_;
};

// A control that reports its deletion.
class Watched : public Control {
 public:
  // The flag is written from the destructor, so it must outlive the control, including a deletion
  // that waits for a later pump.
  explicit Watched(bool* deleted) : deleted_(deleted) {}
  ~Watched() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

// Builds a fixed-size control for the caller to hand to a box or window. A null colour leaves the
// background unset.
Control* Sized(int width, int height, const char16_t* colour = nullptr) {
  auto* control = new Control();
  control->SetFixedWidth(width);
  control->SetFixedHeight(height);
  if (colour) control->SetBackgroundColor(colour);
  return control;
}

class UiWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(winshim::test::UseBackend("headless"));
    // Time now moves by AdvanceClock, so the tooltip delay can be crossed exactly and without real
    // waiting.
    winshim::test::SetManualClock(true);
    GlobalRegistry::SetTextColorValue(u"red", u"#FFFF0000");
    GlobalRegistry::SetTextColorValue(u"white", u"#FFFFFFFF");
    // Away from every window.
    winshim::test::MouseMove(POINT{1000, 700});
    // Handles the move now, before a window exists, so it cannot show up among a test's events.
    winshim::test::PumpUntilIdle();
  }
  void TearDown() override {
    // The window is a fixture member that outlives its handle; the handle is destroyed here, and
    // the queue drained, before the shared tables are reset.
    if (window_.GetHWND() && IsWindow(window_.GetHWND())) DestroyWindow(window_.GetHWND());
    winshim::test::PumpUntilIdle();
    GlobalRegistry::ResetTablesForTesting();
    winshim::test::SetManualClock(false);
  }
  // A window at (100, 100) of the given size, shadow off unless asked, with `root`.
  HWND Show(Control* root, int width = 200, int height = 100, bool shadow = false,
            bool layered = false) {
    // The shadow is switched before Create and before the root is attached, since the root is
    // wrapped in the shadow's own control only when it is on.
    window_.Shadow().SetAttached(shadow);
    HWND hwnd = window_.Create(nullptr, u"test", WS_POPUP, 0, layered,
                               RECT{100, 100, 100 + width, 100 + height});
    // An ASSERT cannot be used here, as it needs a function returning void.
    EXPECT_NE(hwnd, nullptr);
    window_.AttachRootControl(shadow ? window_.Shadow().AttachShadow(root) : root);
    ShowWindow(hwnd, SW_SHOW);
    // Runs the first paint, so that tests can probe pixels and positions straight after Show.
    winshim::test::PumpUntilIdle();
    return hwnd;
  }
  // Two 50 x 50 cells side by side at the window's top left.
  std::pair<Control*, Control*> ShowTwoCells() {
    auto* root = new HBox();
    Control* a = Sized(50, 50);
    Control* b = Sized(50, 50);
    root->Add(a);
    root->Add(b);
    // The window is 200 x 100, so everything right of x = 100 or below y = 50 is the root's empty
    // space.
    Show(root);
    return {a, b};
  }
  // Takes window coordinates and adds the origin used by Show: (10, 10) becomes (110, 110) on the
  // screen.
  void MoveTo(int x, int y) {
    winshim::test::MouseMove(POINT{100 + x, 100 + y});
    winshim::test::PumpUntilIdle();
  }
  TestWindow window_;
  Recorder recorder_;
};

TEST_F(UiWindowTest, PointerMovesGiveLeaveEnterAndMoveInOrder) {
  auto [a, b] = ShowTwoCells();
  recorder_.Watch(a, "A");
  recorder_.Watch(b, "B");
  struct Step {
    int x, y;
    std::vector<std::string> expected;
  };
  const Step steps[] = {
      {10, 10, {"A:15", "A:14"}},         {20, 10, {"A:14"}},
      {60, 10, {"A:16", "B:15", "B:14"}}, {150, 80, {"B:16"}},  // empty space of the root
      {10, 10, {"A:15", "A:14"}},
  };
  // Crossing from A to B at x = 60 must give A its leave before B gets its enter and move. At
  // (150, 80) only B's leave is logged, because the root is not watched.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.x);
    MoveTo(step.x, step.y);
    EXPECT_EQ(recorder_.Take(), step.expected);
  }
  // The last step went back to A, so it ends hot.
  EXPECT_EQ(a->GetState(), kControlStateHot);
}

TEST_F(UiWindowTest, AChildsEnterMakesItsButtonHotAndLeavingOntoTheButtonKeepsItHot) {
  auto* root = new HBox();
  auto* button = new HBox();
  button->SetFixedWidth(100);
  button->SetFixedHeight(50);
  Control* inner = Sized(30, 30);
  // The margin puts the inner control at 10 to 40 on both axes: (20, 20) hits it, (80, 20) hits
  // only the button, and (150, 20) is past the button's width of 100.
  inner->SetMargin(RECT{10, 10, 0, 0});
  button->Add(inner);
  root->Add(button);
  Show(root);
  MoveTo(20, 20);
  EXPECT_EQ(inner->GetState(), kControlStateHot);
  EXPECT_EQ(button->GetState(), kControlStateHot) << "the enter bubbled to an ancestor";
  MoveTo(80, 20);
  EXPECT_EQ(inner->GetState(), kControlStateNormal);
  EXPECT_EQ(button->GetState(), kControlStateHot);
  MoveTo(150, 20);
  EXPECT_EQ(button->GetState(), kControlStateNormal);
}

TEST_F(UiWindowTest, TheCapturedControlGetsTheMovesAndTheRelease) {
  auto [a, b] = ShowTwoCells();
  MoveTo(10, 10);
  // Watching starts after the first move, so A's enter stays out of the expected list.
  recorder_.Watch(a, "A");
  recorder_.Watch(b, "B");
  winshim::test::MouseDown(winshim::test::MouseButton::kLeft);
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(a->GetState(), kControlStatePushed);
  EXPECT_EQ(window_.GetFocus(), a);
  // (60, 10) is over B, yet A holds the capture from the press: A is left and B entered, but the
  // move and the release still go to A.
  MoveTo(60, 10);
  winshim::test::MouseUp(winshim::test::MouseButton::kLeft);
  winshim::test::PumpUntilIdle();
  std::vector<std::string> events = recorder_.Take();
  // Focus, press, then the moves go to A while it holds the capture; B is entered meanwhile.
  EXPECT_EQ(events, (std::vector<std::string>{"A:25", "A:18", "A:16", "B:15", "A:14", "A:19"}));
  EXPECT_EQ(a->GetState(), kControlStateNormal) << "released outside: no activation";
}

TEST_F(UiWindowTest, ADoubleClickIsASecondPressWithoutFocus) {
  auto* root = new HBox();
  Control* a = Sized(50, 50);
  root->Add(a);
  Show(root);
  MoveTo(10, 10);
  recorder_.Watch(a, "A");
  // The clock stands still between the two pairs, so the second press falls within the
  // double-click time.
  for (int i = 0; i < 2; ++i) {
    winshim::test::MouseDown(winshim::test::MouseButton::kLeft);
    winshim::test::MouseUp(winshim::test::MouseButton::kLeft);
  }
  winshim::test::PumpUntilIdle();
  std::vector<std::string> events = recorder_.Take();
  // The internal press (0) skips the handlers: only the first press and both releases show.
  EXPECT_EQ(events, (std::vector<std::string>{"A:25", "A:18", "A:19", "A:19"}));
  EXPECT_EQ(a->GetState(), kControlStateHot);
}

TEST_F(UiWindowTest, TheFirstPaintSendsWindowInitOnceAndAReplacedRootWaitsForTheCleanUp) {
  auto* root = new HBox();
  int inits = 0;
  // The comma expression counts the call and then returns true.
  root->AttachEvent(kEventWindowInit, [&](EventArgs*) { return ++inits, true; });
  HWND hwnd = Show(root);
  // Forces a second paint, which must not raise the count again.
  InvalidateRect(hwnd, nullptr, FALSE);
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(inits, 1);

  bool deleted = false;
  Control* old_root = new Watched(&deleted);
  // Attached only to be replaced by the next line; the replaced root is queued for deletion, and
  // the flag turns true once the pump runs that clean-up.
  window_.AttachRootControl(old_root);
  window_.AttachRootControl(new HBox());
  EXPECT_FALSE(deleted) << "a handler of the old tree may still run";
  winshim::test::PumpUntilIdle();
  EXPECT_TRUE(deleted);
}

TEST_F(UiWindowTest, AShadowedWindowIsOpaqueInsideExceptItsFourCornerSquares) {
  Show(Sized(-1, -1), 100, 80, true);
  // Content from 14 to 86 (x) and 14 to 66 (y); the 4 x 4 squares at its corners keep alpha 0.
  struct Probe {
    int x, y;
    uint32_t alpha;
  } probes[] = {{14, 14, 0},   {17, 17, 0}, {18, 14, 255}, {14, 18, 255},
                {50, 40, 255}, {85, 65, 0}, {82, 65, 0},   {81, 65, 255},
                {13, 40, 0},   {86, 40, 0}, {85, 14, 0},   {14, 65, 0}};
  // Content bounds are half open, so 85 is inside and 86 outside. The corner squares take four
  // pixels: x = 17 is still clear and x = 18 opaque, and from the right x = 82 is clear and 81
  // opaque.
  for (const Probe& p : probes)
    EXPECT_EQ(winshim::test::WindowPixel(window_.GetHWND(), p.x, p.y) >> 24, p.alpha)
        << p.x << "," << p.y;
}

TEST_F(UiWindowTest, SizesCarryTheShadowPadding) {
  window_.SetMinSize(0, 300);
  // A zero minimum stays 0 and gets no padding, while 300 becomes 300 + 14 + 14 = 328.
  EXPECT_EQ(window_.GetMinSize(true).cx, 0);
  EXPECT_EQ(window_.GetMinSize(true).cy, 328);
  EXPECT_EQ(window_.GetMinSize(false).cy, 300);
  struct Case {
    const char16_t* given;
    const char16_t* stored;
  } cases[] = {{u"form", u"form\\"}, {u"form/", u"form/"}, {u"form\\", u"form\\"}, {u"", u""}};
  // A backslash is appended only where the path does not already end in a separator, and a forward
  // slash counts as one.
  for (const Case& c : cases) {
    window_.SetResourcePath(c.given);
    EXPECT_EQ(window_.GetResourcePath(), c.stored);
  }
}

TEST_F(UiWindowTest, TranslucentControlsBlendAndInvisibleOnesPaintNothing) {
  auto* root = new HBox();
  Control* half = Sized(20, 20, u"red");
  half->SetAlpha(128);
  Control* none = Sized(20, 20, u"red");
  none->SetAlpha(0);
  Control* full = Sized(20, 20, u"red");
  root->Add(half);
  root->Add(none);
  root->Add(full);
  HWND hwnd = Show(root);
  // Pixels are premultiplied: alpha 128 is 0x80, and red 255 scaled by 128 / 255 is 0x80 too.
  EXPECT_EQ(winshim::test::WindowPixel(hwnd, 5, 5), 0x80800000u);
  EXPECT_EQ(winshim::test::WindowPixel(hwnd, 25, 5), 0u);
  // The invisible control still takes its 20 pixels in the row, so the third one spans 40 to 60.
  EXPECT_EQ(winshim::test::WindowPixel(hwnd, 45, 5), 0xFFFF0000u);
}

TEST_F(UiWindowTest, RestingOnAControlShowsItsTooltipAndOnOneWithoutNone) {
  auto* root = new HBox();
  Control* a = Sized(50, 50);
  a->SetToolTip(u"Install here");
  root->Add(a);
  root->Add(Sized(50, 50));
  Show(root);
  MoveTo(10, 10);
  winshim::test::AdvanceClock(401);
  winshim::test::PumpUntilIdle();
  ASSERT_NE(window_.GetTooltipWindow(), nullptr);
  EXPECT_TRUE(IsWindowVisible(window_.GetTooltipWindow()));
  // Leaving for empty space hides the tooltip at once, without the clock moving.
  MoveTo(150, 10);
  EXPECT_FALSE(IsWindowVisible(window_.GetTooltipWindow()));
  // The second control has no tooltip text: resting on it shows no empty box.
  MoveTo(60, 10);
  winshim::test::AdvanceClock(401);
  winshim::test::PumpUntilIdle();
  EXPECT_FALSE(IsWindowVisible(window_.GetTooltipWindow()));
}

TEST_F(UiWindowTest, ARemovedChildLivesUntilTheCleanUpMessage) {
  auto* root = new HBox();
  bool deleted = false;
  auto* child = new Watched(&deleted);
  root->Add(child);
  Show(root);
  // Takes the child out of the box at once but leaves its deletion to a queued message, so code
  // still running on the child keeps a live object.
  root->Remove(child);
  EXPECT_FALSE(deleted);
  winshim::test::PumpUntilIdle();
  EXPECT_TRUE(deleted);
}

// A pushed control without a pushed image shows its hot image at full strength and keeps that
// fade for the hot state afterwards; with the hot fade, normal and hot of the same picture blend.
TEST_F(UiWindowTest, StateImagesFallBackAndCrossFade) {
  ov_testing::TempDir dir;
  std::vector<uint8_t> png = ov_testing::EncodePng(10, 10, [](int, int) { return 0xFFFF0000u; });
  std::string path = dir.path() + "/red.png";
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(png.data(), 1, png.size(), file);
  std::fclose(file);
  GlobalRegistry::SetResourceRoot(std::u16string(dir.path().begin(), dir.path().end()));

  Control control;
  // No window lays this control out, so its rectangle is set by hand to match the canvas.
  control.SetPos(RECT{0, 0, 10, 10});
  control.SetAttribute(u"normalimage", u"red.png");
  control.SetAttribute(u"hotimage", u"file='red.png' fade='128'");
  ov_testing::DibCanvas canvas(10, 10);
  // Sets state and hot alpha, clears the canvas to transparent and paints, so the pixel returned
  // comes from this paint alone.
  auto paint_in = [&](ControlStateType state, int hot_alpha) {
    control.SetState(state);
    control.SetHotAlpha(hot_alpha);
    canvas.Paint([](int, int) { return 0u; });
    control.Paint(canvas.dc(), RECT{0, 0, 10, 10});
    return canvas.Pixel(5, 5);
  };
  EXPECT_EQ(paint_in(kControlStateNormal, 0), 0xFFFF0000u) << "fade 255 at hot alpha 0";
  // The normal image adds nothing at hot alpha 255; otherwise the result would exceed 0x80.
  EXPECT_EQ(paint_in(kControlStateHot, 255), 0x80800000u) << "fade 128 at hot alpha 255";

  control.Animations().SetFadeHot(false);
  // This paint must come before the next two checks: falling back to the hot image raises its
  // stored fade from 128 to 255, which is why the hot state, 0x80800000 earlier, then paints at
  // full strength.
  EXPECT_EQ(paint_in(kControlStatePushed, 255), 0xFFFF0000u);
  EXPECT_EQ(control.StateImages()[kControlStateHot].attribute.fade, 255);
  EXPECT_EQ(paint_in(kControlStateHot, 255), 0xFFFF0000u) << "the hot image keeps fade 255";
}

}  // namespace
}  // namespace ui
