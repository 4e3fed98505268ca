// A fake GLFW for tests that inject failures (no display needed): the nine calls a hidden-window
// renderer makes (its X connection none), against Debian's GLFW/glfw3.h, linked instead of the real
// library. A window's context is a fake one for the GL loader (gl_loader_testing.h), so the loader
// and the beauty stand-in take it for a current context on that thread.
#pragma once

#include <string>
#include <vector>

namespace platform {
namespace glfw_fake {

// The next `count` glfwInit (glfwCreateWindow) calls fail and report through the error callback.
void FailNextInits(int count);
void FailNextWindows(int count);

// The steps of a renderer's set-up a test may hold: glfwInit, glfwCreateWindow,
// glfwMakeContextCurrent with a window, and a glGetString on the fake context
// (gl_loader_testing.h).
enum class Call { kInit, kCreateWindow, kMakeContextCurrent, kGetString };
// The `nth` next call of `call` from now on, once made, waits until ReleaseCall: a renderer held in
// that step of its set-up.
void HoldCall(Call call, int nth = 1);
bool CallHeld();  // a held call waits now
void ReleaseCall();
// The kernel's id of the thread of the last held call (0: none).
long HeldThread();

int Inits();       // successful glfwInit calls
int Terminates();  // glfwTerminate calls
int LiveWindows();
int ContextsMadeCurrent();  // glfwMakeContextCurrent calls with a window
// glfwInit calls made while another thread had GLFW initialised: two renderers at once.
int Overlaps();
// The hints, size and title of the last window made.
bool LastWindowVisible();
std::string LastWindowTitle();
// For each successful glfwInit: whether LIBGL_ALWAYS_SOFTWARE was "1" then.
std::vector<bool> SoftwareRendererAtInits();

// Everything back to a fresh process (windows left alive are freed).
void Reset();

}  // namespace glfw_fake
}  // namespace platform
