/*
 * Checks how a progress bar and a slider turn a value into pixels and a mouse position back into a
 * value. Painting matters to the order of calls: an out-of-range value, or a maximum equal to the
 * minimum, is corrected when the control paints, so some expectations are read before a paint and
 * some after it. The bar is painted into an off-screen canvas and its filled pixels are counted,
 * while the slider is driven by events handed to it directly. The colour comes from a global
 * registry that is filled before a test and emptied after it.
 */
#include <gtest/gtest.h>

#include "testing/dib_canvas.h"
#include "ui/control/progress.h"
#include "ui/control/slider.h"
#include "ui/resources/global_registry.h"

namespace ui {
namespace {

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override { GlobalRegistry::SetTextColorValue(u"red", u"#FFFF0000"); }
  void TearDown() override { GlobalRegistry::ResetTablesForTesting(); }
  // The filled width painted into a canvas of the control's size.
  static int PaintedWidth(Progress* progress, int width, int height) {
    ov_testing::DibCanvas canvas(width, height);
    progress->Paint(canvas.dc(), RECT{0, 0, width, height});
    // Counts red pixels from the left along the middle row and stops at the first other pixel, so
    // a bar that began further right would give 0.
    int filled = 0;
    while (filled < width && canvas.Pixel(filled, height / 2) == 0xFFFF0000u) ++filled;
    return filled;
  }
};

TEST_F(ProgressTest, TheBarFillsItsShareAndTheValueIsClampedWhenPainted) {
  Progress progress;
  // The name carries a leading space and must still find the registered colour.
  progress.SetAttribute(u"progresscolor", u" red");
  progress.SetPos(RECT{0, 0, 200, 12});
  progress.SetAttribute(u"value", u"50");
  EXPECT_EQ(PaintedWidth(&progress, 200, 12), 100);
  progress.SetAttribute(u"value", u"150");
  EXPECT_EQ(PaintedWidth(&progress, 200, 12), 200);
  EXPECT_EQ(progress.GetValue(), 100);

  // A vertical bar fills from the bottom: 25 of 100 in a height of 100 leaves the top of the fill
  // at 100 - 25 = 75.
  progress.SetAttribute(u"hor", u"false");
  progress.SetPos(RECT{0, 0, 20, 100});
  progress.SetValue(25);
  EXPECT_EQ(progress.GetProgressPos().top, 75);
}

TEST_F(ProgressTest, EqualMinimumAndMaximumNeverDivideByZero) {
  Progress progress;
  progress.SetPos(RECT{0, 0, 200, 12});
  progress.SetMinValue(10);
  progress.SetMaxValue(10);
  progress.SetValue(10);
  EXPECT_EQ(progress.GetProgressPos().right, 0) << "before a paint: an empty fill";
  // The paint is what moves the maximum to one above the minimum, from 10 to 11.
  PaintedWidth(&progress, 200, 12);
  EXPECT_EQ(progress.GetMaxValue(), 11);

  Slider slider;
  slider.SetPos(RECT{0, 0, 110, 10});
  slider.SetMinValue(5);
  slider.SetMaxValue(5);
  EXPECT_EQ(slider.ValueAt(POINT{55, 5}), 5);
  EXPECT_EQ(slider.GetThumbRect().left, 0);
  EXPECT_EQ(slider.GetProgressPos().right, 0);
}

TEST_F(ProgressTest, TheSliderThumbFollowsTheValueAndTheMouse) {
  Slider slider;
  slider.SetPos(RECT{0, 0, 110, 10});
  slider.SetValue(50);
  // The numbers fit a thumb 10 wide, which leaves 110 - 10 = 100 pixels of travel, so value 50
  // puts its left edge at 50. ValueAt takes the cursor as the thumb's centre: 55 - 5 = 50.
  EXPECT_EQ(slider.GetThumbRect().left, 50);
  EXPECT_EQ(slider.ValueAt(POINT{200, 5}), 100) << "past the right end";
  EXPECT_EQ(slider.ValueAt(POINT{0, 5}), 0);
  EXPECT_EQ(slider.ValueAt(POINT{55, 5}), 50);

  int changes = 0;
  slider.AttachEvent(kEventValueChange, [&](EventArgs*) { return ++changes, true; });
  // A click on the track away from the thumb: the value under the cursor at the release.
  EventArgs args;
  args.sender = &slider;
  args.type = kEventMouseButtonDown;
  args.mouse_pos = POINT{100, 5};
  // The thumb covers about 50 to 60, so a press at 100 misses it and starts no drag. The release
  // then sets 100 - 5 = 95.
  slider.DispatchEvent(&args);
  EXPECT_FALSE(slider.IsDragging());
  args.type = kEventMouseButtonUp;
  slider.DispatchEvent(&args);
  EXPECT_EQ(changes, 1);
  EXPECT_NEAR(slider.GetValue(), 95, 0.001);

  slider.SetValue(0);
  args.type = kEventMouseScrollWheel;
  // One wheel notch down, which lowers the value by 1.
  args.w_param = static_cast<WPARAM>(-120);
  slider.DispatchEvent(&args);
  EXPECT_EQ(slider.GetValue(), -1) << "unclamped until the next paint";
  // SetValue(0) and the wheel together added one event, so setting the value from code raised
  // none.
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace ui
