// The beauty filter on the fake GLFW: OpenGL set-up failures, the software road, the level's
// parameters as the SDK receives them, and render threads that never overlap. No display needed.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <sys/syscall.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/threading/exit_stop.h"
#include "beauty_test_support.h"
#include "kit/kit_lifetime.h"
#include "nama/cnama_sdk.h"
#include "platform/gl/gl_loader.h"
#include "platform/gl/gl_loader_testing.h"
#include "platform/gl/glfw_fake.h"
#include "testing/thread_named.h"

namespace ovroom {
namespace {

namespace fake = platform::glfw_fake;
namespace fake_gl = platform::gl::testing;
using ov_testing::WaitUntil;

class BeautyOnFakeGlfwTest : public BeautyControllerFixture {
 protected:
  void SetUp() override {
    fake::Reset();
    fake_gl::Reset();
    BeautyControllerFixture::SetUp();
  }

  // `frame` rendered on this thread by a fresh item holding the level's five parameters.
  std::vector<uint8_t> RenderedAt(int level, std::vector<uint8_t> frame) {
    EXPECT_EQ(glfwInit(), GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(10, 10, "reference", nullptr, nullptr);
    glfwMakeContextCurrent(window);
    std::vector<char> bundle = Bundle();
    int item = fuCreateItemFromPackage(bundle.data(), static_cast<int>(bundle.size()));
    const OVRoomBeautyController::BeautyParams params =
        OVRoomBeautyController::ParamsOfLevel(level);
    fuItemSetParamd(item, "filter_level", params.filter_level);
    fuItemSetParamd(item, "color_level", params.color_level);
    fuItemSetParamd(item, "red_level", params.red_level);
    fuItemSetParamd(item, "blur_level", params.blur_level);
    fuItemSetParamd(item, "eye_bright", params.eye_bright);
    EXPECT_EQ(fuRenderItemsEx2(FU_FORMAT_I420_BUFFER, frame.data(), FU_FORMAT_I420_BUFFER,
                               frame.data(), kWidth, kHeight, 0, &item, 1, 496, nullptr),
              1);
    fuDestroyAllItems();
    fuOnDeviceLost();
    fuDestroyLibData();
    glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(window);
    glfwTerminate();
    return frame;
  }
};

TEST_F(BeautyOnFakeGlfwTest, FramesAreRenderedWithTheLevelsParametersWhenTheLevelIsChosen) {
  // Before the filter is on (the level a login restores), and while it is on.
  std::vector<std::vector<uint8_t>> outputs;
  for (int level : {1, 5, 10}) {
    SCOPED_TRACE(level);
    controller_->setFaceBeautyParams(level, false, nullptr);
    controller_->setFaceBeautyEnable(true);
    ASSERT_TRUE(WaitUntilRendering());
    const std::vector<uint8_t> rendered = Deliver(3);
    controller_->setFaceBeautyEnable(false);
    EXPECT_EQ(rendered, RenderedAt(level, Pattern(3)));
    outputs.push_back(rendered);
  }
  EXPECT_NE(outputs[0], outputs[1]);
  EXPECT_NE(outputs[1], outputs[2]);

  controller_->setFaceBeautyParams(2, false, nullptr);
  controller_->setFaceBeautyEnable(true);
  ASSERT_TRUE(WaitUntilRendering());
  controller_->setFaceBeautyParams(8, false, nullptr);
  const std::vector<uint8_t> rendered = Deliver(4);
  controller_->setFaceBeautyEnable(false);
  EXPECT_EQ(rendered, RenderedAt(8, Pattern(4)));
}

TEST_F(BeautyOnFakeGlfwTest, AtLevelZeroOrSwitchedOffFramesPassUnchanged) {
  EXPECT_EQ(Deliver(1), Pattern(1));  // off, level 0
  controller_->setFaceBeautyEnable(true);
  EXPECT_EQ(Deliver(1), Pattern(1));  // on, level 0
  controller_->setFaceBeautyParams(3, false, nullptr);
  ASSERT_TRUE(WaitUntilRendering());
  const int renders = nama_standin::RenderCount();
  controller_->setFaceBeautyParams(0, false, nullptr);
  EXPECT_EQ(Deliver(1), Pattern(1));
  EXPECT_EQ(nama_standin::RenderCount(), renders);  // no frame reached the render thread
  controller_->setFaceBeautyParams(3, false, nullptr);
  controller_->setFaceBeautyEnable(false);
  EXPECT_EQ(Deliver(1), Pattern(1));
  EXPECT_FALSE(controller_->isFaceBeautyEnabled());
}

TEST_F(BeautyOnFakeGlfwTest, TheLevelIsClampedAndWithoutSaveTheCompletionGets200) {
  struct Case {
    int asked;
    int stored;
  };
  for (const Case& c : std::vector<Case>{{-5, 0}, {0, 0}, {7, 7}, {10, 10}, {15, 10}}) {
    SCOPED_TRACE(c.asked);
    std::vector<std::string> answers;
    EXPECT_TRUE(
        controller_->setFaceBeautyParams(c.asked, false, [&](int code, const std::string& message) {
          answers.push_back(std::to_string(code) + " " + message);
        }));
    EXPECT_EQ(controller_->getFaceBeautyLevel(), c.stored);
    EXPECT_EQ(answers, std::vector<std::string>{"200 "});
  }
  // Saving needs the kit's authentication service; without a kit the completion never comes.
  bool called = false;
  EXPECT_TRUE(
      controller_->setFaceBeautyParams(4, true, [&](int, const std::string&) { called = true; }));
  EXPECT_FALSE(called);
  EXPECT_EQ(controller_->getFaceBeautyLevel(), 4);
  EXPECT_TRUE(controller_->setFaceBeautyParams(4, false, nullptr));  // no completion: fine
}

TEST_F(BeautyOnFakeGlfwTest, TheLevelTableRisesByATenthWithTheBlurInSteps) {
  const float blur[] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6};
  for (int level = 0; level <= 10; ++level) {
    const OVRoomBeautyController::BeautyParams params =
        OVRoomBeautyController::ParamsOfLevel(level);
    EXPECT_FLOAT_EQ(params.filter_level, level / 10.0f) << level;
    EXPECT_FLOAT_EQ(params.color_level, level / 10.0f) << level;
    EXPECT_FLOAT_EQ(params.red_level, level / 10.0f) << level;
    EXPECT_FLOAT_EQ(params.eye_bright, level / 10.0f) << level;
    EXPECT_FLOAT_EQ(params.blur_level, blur[level]) << level;
  }
}

// Set-ups that give no filter: the render thread ends on its own and frames pass unchanged.
TEST_F(BeautyOnFakeGlfwTest, WithoutUsableOpenGLTheFilterStaysOnButRendersNothing) {
  struct Case {
    const char* name;
    std::function<void()> inject;
    int terminates;  // glfwTerminate calls once the render thread has ended
  };
  const std::vector<Case> cases = {
      {"glfwInit fails", [] { fake::FailNextInits(1); }, 1},
      {"OpenGL 2.0", [] { fake_gl::SetStrings("2.0 Mesa 9", "1.20", "old"); }, 1},
      {"GLSL 1.10", [] { fake_gl::SetStrings("3.0 Mesa", "1.10", "old"); }, 1},
      {"both loaders fail",
       [] {
         fake_gl::ScriptInitResults({platform::gl::kLibraryOpenFailed});
         fake_gl::ScriptInitWithPathResults({platform::gl::kLibraryOpenFailed});
       },
       2},
      {"both windows fail", [] { fake::FailNextWindows(2); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reset();
    fake_gl::Reset();
    c.inject();
    controller_->setFaceBeautyParams(5, false, nullptr);
    EXPECT_TRUE(controller_->setFaceBeautyEnable(true));
    ASSERT_TRUE(WaitUntil([&] { return fake::Terminates() == c.terminates; }));
    EXPECT_EQ(fake::LiveWindows(), 0);
    EXPECT_EQ(nama_standin::LiveItems(), 0);
    EXPECT_TRUE(controller_->isFaceBeautyEnabled());
    EXPECT_EQ(Deliver(2), Pattern(2));
    EXPECT_TRUE(controller_->setFaceBeautyEnable(true));  // same status: nothing starts
    EXPECT_EQ(fake::Terminates(), c.terminates);
    EXPECT_TRUE(controller_->setFaceBeautyEnable(false));
    EXPECT_EQ(fake::Overlaps(), 0);
  }
}

// The filter's start finds no usable OpenGL, then the process exits with the filter on: its render
// thread is no thread that ended and was never joined, which ThreadSanitizer reports at the exit
// (changing the child's status).
TEST_F(BeautyOnFakeGlfwTest, AnExitAfterAStartWithoutUsableOpenGLLeavesNoThreadUnjoined) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        KitLifetime::StopAtExit();
        fake::FailNextInits(1);
        controller_->setFaceBeautyEnable(true);
        if (!WaitUntil([] { return fake::Terminates() == 1; })) std::_Exit(2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The start finds no usable OpenGL: the render thread tears its set-up down and waits for the
// disable, which joins it, instead of ending on its own unjoined.
TEST_F(BeautyOnFakeGlfwTest, ARenderThreadWithoutUsableOpenGLWaitsForTheDisableThatJoinsIt) {
  fake::FailNextInits(1);
  fake::HoldCall(fake::Call::kInit);
  controller_->setFaceBeautyEnable(true);
  ASSERT_TRUE(WaitUntil([] { return fake::CallHeld(); }));
  const auto render_thread = static_cast<pid_t>(fake::HeldThread());
  fake::ReleaseCall();
  ASSERT_TRUE(WaitUntil([] { return fake::Terminates() == 1; }));
  ASSERT_TRUE(WaitUntil([&] {
    return !ov_testing::ThreadAlive(render_thread) ||
           ov_testing::ThreadBlockedIn(render_thread, SYS_futex);
  }));
  EXPECT_TRUE(ov_testing::ThreadAlive(render_thread));
  EXPECT_TRUE(controller_->setFaceBeautyEnable(false));
  EXPECT_FALSE(ov_testing::ThreadAlive(render_thread));
}

// The exit begins while the render thread is in one step of its OpenGL start (that step's call
// held): the exit waits for that step alone, and the thread parks before the next one, which
// never happens. Each step of the start, the software road's included.
TEST_F(BeautyOnFakeGlfwTest, AnExitDuringTheOpenGLStartParksTheRenderThreadBetweenItsSteps) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    fake::Call held;
    int nth;
    bool software_road;             // the first window fails
    std::function<bool()> went_on;  // the next step happened
  } cases[] = {
      {"glfwInit", fake::Call::kInit, 1, false, [] { return fake::LiveWindows() > 0; }},
      {"the window", fake::Call::kCreateWindow, 1, false,
       [] { return fake::ContextsMadeCurrent() > 0; }},
      {"the context and the loader", fake::Call::kMakeContextCurrent, 1, false,
       [] { return fake_gl::StringQueries() > 0; }},
      {"the version check", fake::Call::kGetString, 1, false,
       [] { return nama_standin::LiveItems() > 0; }},
      {"the software road's glfwInit", fake::Call::kInit, 2, true,
       [] { return fake::LiveWindows() > 0; }},
      {"the software road's window", fake::Call::kCreateWindow, 2, true,
       [] { return fake::ContextsMadeCurrent() > 0; }},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    EXPECT_EXIT(
        {
          if (entry.software_road) fake::FailNextWindows(1);
          fake::HoldCall(entry.held, entry.nth);
          controller_->setFaceBeautyEnable(true);
          if (!WaitUntil([] { return fake::CallHeld(); }, std::chrono::minutes(2))) std::_Exit(2);
          base::ExitStop::SetWaitHookForTesting([] { fake::ReleaseCall(); });
          base::ExitStop::Begin(base::TimeDelta::Max());
          const auto render_thread = static_cast<base::PlatformThreadId>(fake::HeldThread());
          const auto parked = [&] { return base::ExitStop::ParkedForTesting(render_thread); };
          if (!WaitUntil([&] { return parked() || entry.went_on(); }, std::chrono::minutes(2)))
            std::_Exit(3);
          std::_Exit(parked() && !entry.went_on() ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(BeautyOnFakeGlfwTest, AFailedWindowOrLoaderTakesTheSoftwareRoad) {
  struct Case {
    const char* name;
    std::function<void()> inject;
  };
  const std::vector<Case> cases = {
      {"window fails", [] { fake::FailNextWindows(1); }},
      {"loader fails", [] { fake_gl::ScriptInitResults({platform::gl::kEntryPointMissing}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reset();
    fake_gl::Reset();
    c.inject();
    controller_->setFaceBeautyParams(6, false, nullptr);
    controller_->setFaceBeautyEnable(true);
    ASSERT_TRUE(WaitUntilRendering());
    // No GL library ships beside the test: the system's, on llvmpipe.
    EXPECT_EQ(fake_gl::InitWithPathCalls(), std::vector<std::string>{"libGL.so.1"});
    const std::vector<bool> software = fake::SoftwareRendererAtInits();
    ASSERT_EQ(software.size(), 2u);
    EXPECT_TRUE(software[1]);
    EXPECT_FALSE(fake::LastWindowVisible());
    EXPECT_EQ(fake::LastWindowTitle(), "hello");
    controller_->setFaceBeautyEnable(false);
    EXPECT_EQ(fake::LiveWindows(), 0);
  }
}

TEST_F(BeautyOnFakeGlfwTest, FastSwitchingFromTwoThreadsNeverOverlapsRenderThreads) {
  controller_->setFaceBeautyParams(4, false, nullptr);
  ASSERT_TRUE(ovrtc::standin::StartFrameSource(kWidth, kHeight, 0));
  const auto toggle = [this] {
    for (int i = 0; i < 50; ++i) {
      controller_->setFaceBeautyEnable(true);
      controller_->setFaceBeautyEnable(false);
    }
  };
  std::thread other(toggle);
  toggle();
  other.join();
  controller_->setFaceBeautyEnable(false);
  EXPECT_GT(ovrtc::standin::StopFrameSource(), 0u);
  EXPECT_EQ(fake::Overlaps(), 0);
  EXPECT_GE(fake::Inits(), 50);
  EXPECT_EQ(fake::Inits(), fake::Terminates());
  EXPECT_EQ(fake::LiveWindows(), 0);
  EXPECT_EQ(nama_standin::LiveItems(), 0);
}

TEST_F(BeautyOnFakeGlfwTest, DisablingWhileAFrameWaitsReleasesTheCaptureThread) {
  controller_->setFaceBeautyParams(5, false, nullptr);
  controller_->setFaceBeautyEnable(true);
  ASSERT_TRUE(WaitUntilRendering());
  nama_standin::SetRenderDelay(std::chrono::milliseconds(100));
  std::atomic<bool> returned{false};
  std::vector<uint8_t> captured;
  std::thread capture([&] {
    captured = Deliver(6);
    returned = true;
  });
  controller_->setFaceBeautyEnable(false);
  EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
  capture.join();
  // Either rendered whole before the render thread stopped, or untouched.
  const std::vector<uint8_t> rendered = RenderedAt(5, Pattern(6));
  EXPECT_TRUE(captured == rendered || captured == Pattern(6));
  EXPECT_EQ(fake::LiveWindows(), 0);
}

TEST_F(BeautyOnFakeGlfwTest, DestroyingWhileOnStopsTheRenderThreadAndTheHandlerGoes) {
  controller_->setFaceBeautyParams(9, false, nullptr);
  controller_->setFaceBeautyEnable(true);
  ASSERT_TRUE(WaitUntilRendering());
  const int renders = nama_standin::RenderCount();
  ASSERT_TRUE(ovrtc::standin::StartFrameSource(kWidth, kHeight, 0));
  ASSERT_TRUE(WaitUntil([&] { return nama_standin::RenderCount() > renders + 3; }));
  controller_.reset();  // the capture thread hands frames over meanwhile
  EXPECT_GT(ovrtc::standin::StopFrameSource(), 0u);
  EXPECT_EQ(fake::LiveWindows(), 0);
  EXPECT_EQ(fake::Inits(), fake::Terminates());
  EXPECT_EQ(nama_standin::LiveItems(), 0);
  EXPECT_EQ(Deliver(1), Pattern(1));
}

// The filter renders when the process's exit begins. Its render thread, waiting for a frame, is
// out of the exit's count and parks where the next frame wakes it: that frame passes unchanged
// once the hand-over's wait ran out, and nothing more is rendered. In a child process, which the
// exit's stop leaves with parked threads.
TEST_F(BeautyOnFakeGlfwTest, TheExitParksTheRenderThreadWhereAFrameWakesIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        controller_->setFaceBeautyParams(5, false, nullptr);
        controller_->setFaceBeautyEnable(true);
        if (!WaitUntilRendering()) std::_Exit(2);
        const int renders = nama_standin::RenderCount();
        // A stop that waited for the render thread's wait would never return.
        ov_testing::EndProcessAfter(std::chrono::minutes(2), 3);
        base::ExitStop::Begin(base::TimeDelta::Max());
        if (Deliver(6) != Pattern(6)) std::_Exit(4);
        std::_Exit(nama_standin::RenderCount() == renders ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ovroom
