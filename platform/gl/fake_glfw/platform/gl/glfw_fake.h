// A fake GLFW for tests that inject failures (no display needed): the eight calls a hidden-window
// renderer makes, against Debian's GLFW/glfw3.h, linked instead of the real library. A window's
// context is a fake one for the GL loader (gl_loader_testing.h), so the loader and the beauty
// stand-in take it for a current context on that thread.
#pragma once

#include <string>
#include <vector>

namespace platform {
namespace glfw_fake {

// The next `count` glfwInit (glfwCreateWindow) calls fail and report through the error callback.
void FailNextInits(int count);
void FailNextWindows(int count);

// The next glfwInit, once called, waits until ReleaseInit: a renderer held in its set-up.
void HoldNextInit();
bool InitHeld();  // a glfwInit waits now
void ReleaseInit();
// The kernel's id of the thread that called glfwInit last (0: none).
long LastInitThread();

int Inits();       // successful glfwInit calls
int Terminates();  // glfwTerminate calls
int LiveWindows();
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
