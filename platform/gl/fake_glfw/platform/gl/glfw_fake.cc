#include "platform/gl/glfw_fake.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "platform/gl/gl_loader_testing.h"

namespace platform {
namespace glfw_fake {

namespace {

struct FakeWindow {
  int width = 0;
  int height = 0;
  std::string title;
};

struct State {
  std::mutex mutex;
  std::condition_variable changed;
  bool hold_next_init = false;
  bool init_held = false;
  long last_init_thread = 0;
  GLFWerrorfun error_callback = nullptr;
  bool initialized = false;
  uint64_t owner = 0;  // ThreadSerial of the thread that initialised GLFW
  bool visible_hint = true;
  int failing_inits = 0;
  int failing_windows = 0;
  int inits = 0;
  int terminates = 0;
  int overlaps = 0;
  std::set<FakeWindow*> windows;
  bool last_visible = true;
  std::string last_title;
  std::vector<bool> software_at_inits;
};

State& Get() {
  static State* state = new State;  // lives to the end of the process
  return *state;
}

thread_local GLFWwindow* current = nullptr;

// A number per thread that, unlike a thread id, no later thread gets again.
uint64_t ThreadSerial() {
  static std::atomic<uint64_t> next{0};
  thread_local const uint64_t serial = ++next;
  return serial;
}

void ReportError(GLFWerrorfun callback, int code, const char* text) {
  if (callback) callback(code, text);
}

bool SoftwareRendererAsked() {
  const char* value = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  return value && std::strcmp(value, "1") == 0;
}

void MakeCurrent(GLFWwindow* window) {
  current = window;
  platform::gl::testing::SetFakeContextCurrent(window != nullptr);
}

}  // namespace

void HoldNextInit() {
  std::lock_guard<std::mutex> hold(Get().mutex);
  Get().hold_next_init = true;
}

bool InitHeld() {
  std::lock_guard<std::mutex> hold(Get().mutex);
  return Get().init_held;
}

void ReleaseInit() {
  {
    std::lock_guard<std::mutex> hold(Get().mutex);
    Get().init_held = false;
  }
  Get().changed.notify_all();
}

long LastInitThread() {
  std::lock_guard<std::mutex> hold(Get().mutex);
  return Get().last_init_thread;
}

void FailNextInits(int count) {
  std::lock_guard<std::mutex> hold(Get().mutex);
  Get().failing_inits = count;
}

void FailNextWindows(int count) {
  std::lock_guard<std::mutex> hold(Get().mutex);
  Get().failing_windows = count;
}

int Inits() {
  std::lock_guard<std::mutex> hold(Get().mutex);
  return Get().inits;
}

int Terminates() {
  std::lock_guard<std::mutex> hold(Get().mutex);
  return Get().terminates;
}

int LiveWindows() {
  std::lock_guard<std::mutex> hold(Get().mutex);
  return static_cast<int>(Get().windows.size());
}

int Overlaps() {
  std::lock_guard<std::mutex> hold(Get().mutex);
  return Get().overlaps;
}

bool LastWindowVisible() {
  std::lock_guard<std::mutex> hold(Get().mutex);
  return Get().last_visible;
}

std::string LastWindowTitle() {
  std::lock_guard<std::mutex> hold(Get().mutex);
  return Get().last_title;
}

std::vector<bool> SoftwareRendererAtInits() {
  std::lock_guard<std::mutex> hold(Get().mutex);
  return Get().software_at_inits;
}

void Reset() {
  State& state = Get();
  std::lock_guard<std::mutex> hold(state.mutex);
  for (FakeWindow* window : state.windows) delete window;
  state.windows.clear();
  state.error_callback = nullptr;
  state.initialized = false;
  state.owner = 0;
  state.visible_hint = true;
  state.failing_inits = state.failing_windows = 0;
  state.hold_next_init = state.init_held = false;
  state.changed.notify_all();
  state.last_init_thread = 0;
  state.inits = state.terminates = state.overlaps = 0;
  state.last_visible = true;
  state.last_title.clear();
  state.software_at_inits.clear();
  MakeCurrent(nullptr);
}

}  // namespace glfw_fake
}  // namespace platform

using platform::glfw_fake::FakeWindow;
using platform::glfw_fake::Get;
using platform::glfw_fake::State;

extern "C" {

GLFWerrorfun glfwSetErrorCallback(GLFWerrorfun callback) {
  std::lock_guard<std::mutex> hold(Get().mutex);
  GLFWerrorfun previous = Get().error_callback;
  Get().error_callback = callback;
  return previous;
}

int glfwInit(void) {
  State& state = Get();
  GLFWerrorfun callback = nullptr;
  {
    std::unique_lock<std::mutex> hold(state.mutex);
    state.last_init_thread = syscall(SYS_gettid);
    if (std::exchange(state.hold_next_init, false)) {
      state.init_held = true;
      state.changed.wait(hold, [&] { return !state.init_held; });
    }
    if (state.initialized && state.owner != platform::glfw_fake::ThreadSerial()) ++state.overlaps;
    if (state.failing_inits > 0) {
      --state.failing_inits;
      callback = state.error_callback;
    } else {
      state.initialized = true;
      state.owner = platform::glfw_fake::ThreadSerial();
      state.visible_hint = true;
      ++state.inits;
      state.software_at_inits.push_back(platform::glfw_fake::SoftwareRendererAsked());
      return GLFW_TRUE;
    }
  }
  platform::glfw_fake::ReportError(callback, GLFW_PLATFORM_ERROR, "fake: no display");
  return GLFW_FALSE;
}

void glfwWindowHint(int hint, int value) {
  std::lock_guard<std::mutex> hold(Get().mutex);
  if (hint == GLFW_VISIBLE) Get().visible_hint = value != GLFW_FALSE;
}

GLFWwindow* glfwCreateWindow(int width, int height, const char* title, GLFWmonitor*, GLFWwindow*) {
  State& state = Get();
  GLFWerrorfun callback = nullptr;
  int code = GLFW_NOT_INITIALIZED;
  const char* error = "fake: not initialized";
  {
    std::lock_guard<std::mutex> hold(state.mutex);
    callback = state.error_callback;
    if (state.initialized && state.failing_windows > 0) {
      --state.failing_windows;
      code = GLFW_VERSION_UNAVAILABLE;
      error = "fake: no OpenGL context";
    } else if (state.initialized) {
      auto* window = new FakeWindow{width, height, title ? title : ""};
      state.windows.insert(window);
      state.last_visible = state.visible_hint;
      state.last_title = window->title;
      return reinterpret_cast<GLFWwindow*>(window);
    }
  }
  platform::glfw_fake::ReportError(callback, code, error);
  return nullptr;
}

void glfwMakeContextCurrent(GLFWwindow* window) { platform::glfw_fake::MakeCurrent(window); }

GLFWwindow* glfwGetCurrentContext(void) { return platform::glfw_fake::current; }

void glfwDestroyWindow(GLFWwindow* window) {
  if (!window) return;
  if (platform::glfw_fake::current == window) platform::glfw_fake::MakeCurrent(nullptr);
  std::lock_guard<std::mutex> hold(Get().mutex);
  auto* fake = reinterpret_cast<FakeWindow*>(window);
  if (Get().windows.erase(fake) != 0) delete fake;
}

void glfwTerminate(void) {
  platform::glfw_fake::MakeCurrent(nullptr);
  State& state = Get();
  std::lock_guard<std::mutex> hold(state.mutex);
  for (FakeWindow* window : state.windows) delete window;
  state.windows.clear();
  state.initialized = false;
  state.owner = 0;
  ++state.terminates;
}

}  // extern "C"
