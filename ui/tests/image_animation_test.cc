// A background picture of several frames plays by the frames' own delays (0 standing for 100 ms),
// on the UI timers' 16 ms steps.

#include <string>
#include <vector>

#include "headless_window_fixture.h"
#include "testing/image_fixtures.h"
#include "testing/temp_dir.h"

namespace ui {
namespace {

constexpr uint32_t kFrameRed = 0xFFFF0000u;
constexpr uint32_t kFrameGreen = 0xFF00FF00u;

class ImageAnimationTest : public HeadlessWindowTest {
 protected:
  // Shows a 30 x 30 control whose background is a GIF of `frames`.
  void ShowPicture(const std::vector<ov_testing::GifFrame>& frames) {
    const std::vector<uint8_t> gif = ov_testing::EncodeGif(30, 30, frames);
    const std::string path = dir_.Child("frames.gif");
    ASSERT_TRUE(ov_testing::WriteFile(path, std::string(gif.begin(), gif.end())));
    auto* root = new Box();
    Control* picture = SizedControl(30, 30);
    picture->SetAttribute(u"bkimage", std::u16string(path.begin(), path.end()));
    root->Add(picture);
    Show(root, 60, 60);
  }
  // The colour shown once the clock stands `elapsed` ms after the first paint.
  uint32_t ColourAt(unsigned elapsed) {
    Advance(elapsed - shown_for_);
    shown_for_ = elapsed;
    return Pixel(15, 15);
  }

  ov_testing::TempDir dir_;
  unsigned shown_for_ = 0;
};

TEST_F(ImageAnimationTest, EachFrameStaysForItsOwnDelay) {
  // Frame 0 red with delay 0 (100 ms), frame 1 green with 5 hundredths (50 ms).
  ShowPicture({{0, 1}, {5, 2}});
  EXPECT_EQ(Pixel(15, 15), kFrameRed);
  EXPECT_EQ(ColourAt(96), kFrameRed);
  EXPECT_EQ(ColourAt(112), kFrameGreen) << "the first step at or after 100 ms";
  // Frame 1 stays 50 ms, not the 100 ms of frame 0: the change of delay replaced the timer.
  EXPECT_EQ(ColourAt(160), kFrameGreen);
  EXPECT_EQ(ColourAt(176), kFrameRed);
  EXPECT_EQ(ColourAt(272), kFrameRed);
  EXPECT_EQ(ColourAt(288), kFrameGreen);
}

TEST_F(ImageAnimationTest, FramesOfOneDelayKeepOneTimer) {
  ShowPicture({{0, 1}, {0, 2}});
  EXPECT_EQ(ColourAt(96), kFrameRed);
  EXPECT_EQ(ColourAt(112), kFrameGreen);
  EXPECT_EQ(ColourAt(208), kFrameGreen);
  EXPECT_EQ(ColourAt(224), kFrameRed);
}

}  // namespace
}  // namespace ui
