/*
 * Stands in for the GLFW library: the C functions at the end work on one process-wide State under
 * a mutex, and the functions in the namespace let a test arm failures or holds and read back the
 * counts. The current context is kept apart, per thread, and is mirrored into the GL loader's fake
 * context flag so both agree. A call that can be held waits before it looks at the rest of the
 * state, so it acts on what it finds after its release. Error callbacks run once the mutex is
 * free.
 */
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
  // The held call and how many of its calls pass before the one held (-1: none held).
  Call held_call = Call::kInit;
  int calls_before_hold = -1;
  bool call_held = false;
  long held_thread = 0;
  int contexts_made_current = 0;
  GLFWerrorfun error_callback = nullptr;
  bool initialized = false;
  uint64_t owner = 0;  // ThreadSerial of the thread that initialised GLFW
  bool visible_hint = true;
  int failing_inits = 0;
  int failing_windows = 0;
  int inits = 0;
  int terminates = 0;
  int overlaps = 0;
  // Owns the live windows: glfwCreateWindow adds them, and glfwDestroyWindow, glfwTerminate and
  // Reset delete them.
  std::set<FakeWindow*> windows;
  bool last_visible = true;
  std::string last_title;
  std::vector<bool> software_at_inits;
};

// Hands out the state unlocked; callers take `mutex` before they touch a field.
State& Get() {
  static State* state = new State;  // lives to the end of the process
  return *state;
}

thread_local GLFWwindow* current = nullptr;

// A number per thread that, unlike a thread id, no later thread gets again.
uint64_t ThreadSerial() {
  static std::atomic<uint64_t> next{0};
  // The increment comes first, so serials start at 1 and 0 stays free to mean "no owner".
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

// Changes this thread's window and the loader's flag together, so glfwGetCurrentContext and the
// loader's HasCurrentContext give matching answers. Both are thread-local, so no lock is needed.
void MakeCurrent(GLFWwindow* window) {
  current = window;
  platform::gl::testing::SetFakeContextCurrent(window != nullptr);
}

// Waits here, `state.mutex` held by `lock`, when this is the call to hold.
void HoldIfAsked(Call call, std::unique_lock<std::mutex>& lock) {
  State& state = Get();
  if (state.calls_before_hold < 0 || state.held_call != call) return;
  // Counts down to the call to hold, then disarms itself. With HoldCall(call, 2) the count starts
  // at 1: the first call leaves 0 and returns, the second leaves -1 and goes on to wait, and later
  // calls return at the check above.
  if (state.calls_before_hold-- > 0) return;
  state.held_thread = syscall(SYS_gettid);
  state.call_held = true;
  state.changed.notify_all();
  // Waiting gives up the mutex, so the test can still call CallHeld and ReleaseCall meanwhile. The
  // predicate keeps a spurious wake-up from ending the hold.
  state.changed.wait(lock, [&] { return !state.call_held; });
}

// The loader's fake glGetString runs this before it counts the query or takes its own mutex, so a
// held query is not yet in StringQueries and does not block other users of the fake texts.
void HoldStringQuery() {
  std::unique_lock<std::mutex> lock(Get().mutex);
  HoldIfAsked(Call::kGetString, lock);
}

}  // namespace

// Only one hold is armed at a time: a new one replaces the call and the count, and any call but
// kGetString also takes the string hook out.
void HoldCall(Call call, int nth) {
  std::lock_guard<std::mutex> hold(Get().mutex);
  Get().held_call = call;
  Get().calls_before_hold = nth - 1;
  platform::gl::testing::SetStringQueryHook(call == Call::kGetString ? &HoldStringQuery : nullptr);
}

bool CallHeld() {
  std::lock_guard<std::mutex> hold(Get().mutex);
  return Get().call_held;
}

void ReleaseCall() {
  {
    std::lock_guard<std::mutex> hold(Get().mutex);
    Get().call_held = false;
  }
  Get().changed.notify_all();
}

long HeldThread() {
  std::lock_guard<std::mutex> hold(Get().mutex);
  return Get().held_thread;
}

// Sets the count rather than adding to it, so 0 cancels failures still pending.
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

int ContextsMadeCurrent() {
  std::lock_guard<std::mutex> hold(Get().mutex);
  return Get().contexts_made_current;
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
  state.calls_before_hold = -1;
  // Lets a call held right now go on; it wakes fully only once this function gives up the mutex.
  state.call_held = false;
  state.changed.notify_all();
  state.held_thread = 0;
  state.contexts_made_current = 0;
  platform::gl::testing::SetStringQueryHook(nullptr);
  state.inits = state.terminates = state.overlaps = 0;
  state.last_visible = true;
  state.last_title.clear();
  state.software_at_inits.clear();
  // Reaches the calling thread's context only, as the current window is thread-local.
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
    platform::glfw_fake::HoldIfAsked(platform::glfw_fake::Call::kInit, hold);
    // Judged before the failure branch, so a failing call counts as an overlap too. A second init
    // on the owning thread does not count; one on another thread does, and if it succeeds that
    // thread becomes the owner.
    if (state.initialized && state.owner != platform::glfw_fake::ThreadSerial()) ++state.overlaps;
    if (state.failing_inits > 0) {
      --state.failing_inits;
      // Copied under the lock but called after it: the mutex is not recursive, so a callback that
      // entered the fake again would otherwise deadlock.
      callback = state.error_callback;
    } else {
      state.initialized = true;
      state.owner = platform::glfw_fake::ThreadSerial();
      // A successful init restores the default, so a visibility hint given before it is lost.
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
  // These defaults describe the uninitialised case; the scripted failure below overwrites both.
  int code = GLFW_NOT_INITIALIZED;
  const char* error = "fake: not initialized";
  {
    std::unique_lock<std::mutex> hold(state.mutex);
    platform::glfw_fake::HoldIfAsked(platform::glfw_fake::Call::kCreateWindow, hold);
    callback = state.error_callback;
    // A scripted failure is used up only while GLFW is initialised; a call before that fails on
    // its own and leaves the count alone.
    if (state.initialized && state.failing_windows > 0) {
      --state.failing_windows;
      code = GLFW_VERSION_UNAVAILABLE;
      error = "fake: no OpenGL context";
    } else if (state.initialized) {
      auto* window = new FakeWindow{width, height, title ? title : ""};
      state.windows.insert(window);
      state.last_visible = state.visible_hint;
      state.last_title = window->title;
      // The handle is just the FakeWindow's address under GLFW's opaque type; glfwDestroyWindow
      // casts it back.
      return reinterpret_cast<GLFWwindow*>(window);
    }
  }
  platform::glfw_fake::ReportError(callback, code, error);
  return nullptr;
}

void glfwMakeContextCurrent(GLFWwindow* window) {
  // Detaching with null is neither held nor counted. With a window, the context becomes current
  // only after the hold ends.
  if (window) {
    std::unique_lock<std::mutex> hold(Get().mutex);
    platform::glfw_fake::HoldIfAsked(platform::glfw_fake::Call::kMakeContextCurrent, hold);
    ++Get().contexts_made_current;
  }
  platform::glfw_fake::MakeCurrent(window);
}

GLFWwindow* glfwGetCurrentContext(void) { return platform::glfw_fake::current; }

// No X connection: the renderer's GLX step finds no display.
struct _XDisplay* glfwGetX11Display(void) {
  return nullptr;
}

void glfwDestroyWindow(GLFWwindow* window) {
  if (!window) return;
  if (platform::glfw_fake::current == window) platform::glfw_fake::MakeCurrent(nullptr);
  std::lock_guard<std::mutex> hold(Get().mutex);
  auto* fake = reinterpret_cast<FakeWindow*>(window);
  // Looks the pointer up by value before freeing it, so a window already freed by glfwTerminate is
  // not deleted twice.
  if (Get().windows.erase(fake) != 0) delete fake;
}

// Counts every call, even without a successful init before it. The error callback stays installed.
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
