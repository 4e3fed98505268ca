// The fake GLFW and the loader's fake context: the roads a hidden-window renderer takes, without
// a display.
#include "platform/gl/gl_loader.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/gl/gl_loader_testing.h"
#include "platform/gl/glfw_fake.h"

namespace {

namespace fake = platform::glfw_fake;

// A GLFW error callback is a plain function pointer and gets no user data, so the codes land in
// this global, which SetUp empties.
std::vector<int> errors;

void RecordError(int code, const char*) { errors.push_back(code); }

// glGetString may answer null, and building a std::string from null is undefined; an empty string
// makes the comparison fail instead.
std::string Text(const GLubyte* text) {
  return text ? reinterpret_cast<const char*>(text) : std::string();
}

class GlfwFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both fakes hold state that outlives a test, and exact counts such as Inits() == 1 need a
    // fresh start.
    fake::Reset();
    platform::gl::testing::Reset();
    errors.clear();
    glfwSetErrorCallback(&RecordError);
  }
  void TearDown() override { fake::Reset(); }

  // The hidden 10x10 window of the renderer, current on this thread; null when refused.
  static GLFWwindow* HiddenWindow() {
    // glfwInit puts the window hints back to their defaults, so the hint is set here, after init
    // and before creation.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(10, 10, "hello", nullptr, nullptr);
    if (window) glfwMakeContextCurrent(window);
    return window;
  }
};

TEST_F(GlfwFakeTest, AWindowsContextIsCurrentForTheLoaderOnItsThreadOnly) {
  ASSERT_EQ(glfwInit(), GLFW_TRUE);
  GLFWwindow* window = HiddenWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(fake::LastWindowVisible());
  EXPECT_EQ(fake::LastWindowTitle(), "hello");
  EXPECT_EQ(glfwGetCurrentContext(), window);
  EXPECT_TRUE(platform::gl::HasCurrentContext());
  ASSERT_EQ(gl3wInit(), platform::gl::kLoaded);
  EXPECT_EQ(Text(glGetString(GL_VERSION)), "4.5 (fake)");

  // Starts as true so that the check fails unless the thread really stores false; the join comes
  // before the read.
  bool other_thread_sees_one = true;
  std::thread([&] { other_thread_sees_one = platform::gl::HasCurrentContext(); }).join();
  EXPECT_FALSE(other_thread_sees_one);

  // Destroyed ahead of glfwTerminate, so the two checks below show that destruction alone detaches
  // the context.
  glfwDestroyWindow(window);
  EXPECT_EQ(glfwGetCurrentContext(), nullptr);
  EXPECT_FALSE(platform::gl::HasCurrentContext());
  glfwTerminate();
  EXPECT_EQ(fake::LiveWindows(), 0);
  EXPECT_EQ(fake::Inits(), 1);
  EXPECT_EQ(fake::Terminates(), 1);
  EXPECT_TRUE(errors.empty());
}

TEST_F(GlfwFakeTest, FailuresReachTheErrorCallback) {
  fake::FailNextInits(1);
  EXPECT_EQ(glfwInit(), GLFW_FALSE);
  EXPECT_EQ(glfwCreateWindow(10, 10, "hello", nullptr, nullptr), nullptr);
  ASSERT_EQ(glfwInit(), GLFW_TRUE);
  fake::FailNextWindows(1);
  EXPECT_EQ(HiddenWindow(), nullptr);
  EXPECT_FALSE(platform::gl::HasCurrentContext());
  // The single scripted refusal was used up by the call before, so this window is made;
  // glfwTerminate cleans it up.
  EXPECT_NE(HiddenWindow(), nullptr);
  glfwTerminate();
  // In call order: the failed init, the window asked for without init, the refused window. The
  // successful calls add nothing.
  EXPECT_EQ(errors, (std::vector<int>{GLFW_PLATFORM_ERROR, GLFW_NOT_INITIALIZED,
                                      GLFW_VERSION_UNAVAILABLE}));
}

TEST_F(GlfwFakeTest, TheSoftwareFallbackRoadIsScripted) {
  // The normal loader fails; the renderer starts again on the software renderer and loads the
  // library beside its executable, which reports an OpenGL too old for the filter.
  platform::gl::testing::ScriptInitResults({platform::gl::kLibraryOpenFailed});
  platform::gl::testing::SetStrings("2.0 Mesa 9", "1.10", "old");
  ASSERT_EQ(glfwInit(), GLFW_TRUE);
  ASSERT_NE(HiddenWindow(), nullptr);
  EXPECT_EQ(gl3wInit(), platform::gl::kLibraryOpenFailed);
  glfwTerminate();

  // Called between the two inits, which is why the record checked at the end reads false, then
  // true.
  platform::gl::UseSoftwareRenderer();
  ASSERT_EQ(glfwInit(), GLFW_TRUE);
  ASSERT_NE(HiddenWindow(), nullptr);
  EXPECT_EQ(gl3wInitWithPath("/opt/app/libGL.so.1"), platform::gl::kLoaded);
  EXPECT_EQ(platform::gl::testing::InitWithPathCalls(),
            (std::vector<std::string>{"/opt/app/libGL.so.1"}));
  EXPECT_EQ(Text(glGetString(GL_VERSION)), "2.0 Mesa 9");
  EXPECT_EQ(Text(glGetString(GL_SHADING_LANGUAGE_VERSION)), "1.10");
  glfwTerminate();
  EXPECT_EQ(fake::SoftwareRendererAtInits(), (std::vector<bool>{false, true}));
}

TEST_F(GlfwFakeTest, CountsTwoThreadsHoldingGlfwAtOnce) {
  std::thread([] {
    glfwInit();
    glfwTerminate();
  }).join();
  std::thread([] { glfwInit(); }).join();  // left initialised
  EXPECT_EQ(fake::Overlaps(), 0);
  // The finished thread before left GLFW initialised, so this init meets one still held: one
  // overlap. The first, balanced pair counted none.
  std::thread([] {
    glfwInit();
    glfwTerminate();
  }).join();
  EXPECT_EQ(fake::Overlaps(), 1);
}

}  // namespace
