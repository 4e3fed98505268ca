// The beauty filter on the real GLFW and Mesa, on the process's own Xvfb: the render thread's
// hidden window and context, frames the media engine stand-in hands over rendered in place, and
// fast switching and destruction with frames flowing.
#include <vector>

#include "beauty_test_support.h"
#include "nama/nama_standin_control.h"
#include "testing/gl_display.h"

namespace ovroom {
namespace {

class BeautyControllerTest : public BeautyControllerFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ov_testing::UseGlDisplay()) << "no display";
    BeautyControllerFixture::SetUp();
  }
};

TEST_F(BeautyControllerTest, PushedFramesAreRenderedInPlaceAtTheChosenLevel) {
  controller_->setFaceBeautyParams(1, false, nullptr);
  ASSERT_TRUE(controller_->setFaceBeautyEnable(true));
  ASSERT_TRUE(WaitUntilRendering()) << "no OpenGL context on the render thread";

  std::vector<std::vector<uint8_t>> outputs;
  for (int level : {0, 3, 10}) {
    controller_->setFaceBeautyParams(level, false, nullptr);
    outputs.push_back(Deliver(7));
  }
  EXPECT_EQ(outputs[0], Pattern(7));
  EXPECT_NE(outputs[1], Pattern(7));
  EXPECT_NE(outputs[2], outputs[1]);
  EXPECT_TRUE(controller_->setFaceBeautyEnable(false));
  EXPECT_EQ(nama_standin::LiveItems(), 0);
}

TEST_F(BeautyControllerTest, ALevelChosenBeforeEnablingReachesTheFilter) {
  controller_->setFaceBeautyParams(1, false, nullptr);
  controller_->setFaceBeautyEnable(true);
  ASSERT_TRUE(WaitUntilRendering());
  controller_->setFaceBeautyParams(7, false, nullptr);
  const std::vector<uint8_t> chosen_while_on = Deliver(5);
  controller_->setFaceBeautyEnable(false);

  controller_->setFaceBeautyEnable(true);  // level 7 kept
  ASSERT_TRUE(WaitUntilRendering());
  EXPECT_EQ(Deliver(5), chosen_while_on);
}

TEST_F(BeautyControllerTest, HundredFastSwitchesWithFramesFlowingThenDestructionEndClean) {
  controller_->setFaceBeautyParams(4, false, nullptr);
  ASSERT_TRUE(ovrtc::standin::StartFrameSource(kWidth, kHeight, 500));
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(controller_->setFaceBeautyEnable(true));
    ASSERT_TRUE(controller_->setFaceBeautyEnable(false));
  }
  EXPECT_EQ(nama_standin::LiveItems(), 0);
  controller_->setFaceBeautyEnable(true);
  ASSERT_TRUE(ov_testing::WaitUntil([] { return nama_standin::RenderCount() > 0; }));
  controller_.reset();  // while on, with the capture thread handing frames over
  EXPECT_GT(ovrtc::standin::StopFrameSource(), 0u);
  EXPECT_EQ(nama_standin::LiveItems(), 0);
  EXPECT_EQ(Deliver(2), Pattern(2));
}

}  // namespace
}  // namespace ovroom
