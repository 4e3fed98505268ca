// The beauty filter on the real GLFW and Mesa, on the process's own Xvfb: the render thread's
// hidden window and context, frames the media engine stand-in hands over rendered in place, and
// fast switching and destruction with frames flowing.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "beauty_test_support.h"
#include "kit/kit_lifetime.h"
#include "nama/nama_standin_control.h"
#include "testing/gl_display.h"
#include "testing/kept_libraries.h"

extern "C" void* __dso_handle;

namespace {

// Every exit registration of the process, in order: the handler and the library it belongs to.
struct ExitRegistration {
  void (*handler)(void*);
  void* dso;
};
constexpr int kRegistrationsKept = 65536;
ExitRegistration g_registrations[kRegistrationsKept];
std::atomic<int> g_registered{0};

}  // namespace

extern "C" __attribute__((visibility("default"))) int __cxa_atexit(void (*handler)(void*),
                                                                   void* object, void* dso) {
  using Register = int (*)(void (*)(void*), void*, void*);
  static const Register next = reinterpret_cast<Register>(dlsym(RTLD_NEXT, "__cxa_atexit"));
  const int index = g_registered.fetch_add(1);
  if (index < kRegistrationsKept) g_registrations[index] = {handler, dso};
  return next(handler, object, dso);
}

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

std::atomic<int> g_registered_before_window{-1};
// The libraries loaded then.
std::set<std::string> g_loaded_before_window;

std::set<std::string> LoadedNow() {
  const std::vector<std::string> loaded = ov_testing::LoadedLibraries();
  return std::set<std::string>(loaded.begin(), loaded.end());
}

// The last registration of `handler` and the last one of a library other than the kit's (this
// executable) among registrations [from, to).
void LastRegistrations(int from, int to, void (*handler)(void*), int* last_of_handler,
                       int* last_foreign) {
  *last_of_handler = *last_foreign = -1;
  for (int i = from; i < std::min(to, kRegistrationsKept); ++i) {
    if (g_registrations[i].handler == handler) *last_of_handler = i;
    if (g_registrations[i].dso != &__dso_handle) *last_foreign = i;
  }
}

// A display of the test's own with nothing of OpenGL loaded yet, as a host's process starts: the
// filter's first start loads the driver.
class FirstOpenGLStartTest : public BeautyControllerFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ov_testing::UseDisplayWithoutGl()) << "no display";
    BeautyControllerFixture::SetUp();
  }
};

// The kit's exit stop must run before the exit handlers of the libraries the filter's OpenGL start
// loads (Mesa's driver and LLVM register theirs as they load, and Mesa some more as its first
// context is made), which run newest first and would free what a render thread still in that
// start uses. So the driver is loaded before the window is made, in a step of its own, and the stop
// registered again after it, and again after the first context; and the driver stays loaded, so
// the next start registers nothing anew. In a child process, which then exits (with the test's
// status, so its display goes with it).
TEST_F(FirstOpenGLStartTest, TheKitsExitStopIsRegisteredAfterWhatTheOpenGLStartRegistered) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const int before = g_registered.load();
        KitLifetime::StopAtExit();
        const int made = std::min(g_registered.load(), kRegistrationsKept);
        if (made == before) std::exit(2);
        // The stop is the last the call registers, after the transfer library's and OpenSSL's.
        const auto stop = g_registrations[made - 1].handler;
        OVRoomBeautyController::SetBeforeWindowForTesting([] {
          int expected = -1;
          if (g_registered_before_window.compare_exchange_strong(expected, g_registered.load()))
            g_loaded_before_window = LoadedNow();
        });
        controller_->setFaceBeautyParams(3, false, nullptr);
        controller_->setFaceBeautyEnable(true);
        if (!WaitUntilRendering(std::chrono::minutes(2))) std::exit(3);
        int last_stop = -1;
        int last_foreign = -1;
        LastRegistrations(made, g_registered_before_window.load(), stop, &last_stop, &last_foreign);
        // The window, its context and the first frames load nothing more.
        if (LoadedNow() != g_loaded_before_window) std::exit(4);
        if (last_foreign > last_stop) std::exit(5);
        LastRegistrations(made, g_registered.load(), stop, &last_stop, &last_foreign);
        if (last_foreign > last_stop) std::exit(6);
        // The next start (GLFW's connection closed and opened again) loads nothing anew.
        controller_->setFaceBeautyEnable(false);
        controller_->setFaceBeautyEnable(true);
        if (!WaitUntilRendering(std::chrono::minutes(2))) std::exit(7);
        LastRegistrations(made, g_registered.load(), stop, &last_stop, &last_foreign);
        std::exit(last_foreign > last_stop ? 8 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ovroom
