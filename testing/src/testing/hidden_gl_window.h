// A hidden 10x10 GLFW window whose OpenGL context is current on the creating thread while the
// object lives, on the process's own display (gl_display.h). Header-only: the test links GLFW
// itself. GLFW is process-wide state: one window per process at a time, on one thread.
#pragma once

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "testing/gl_display.h"

namespace ov_testing {

class HiddenGlWindow {
 public:
  HiddenGlWindow() {
    if (!UseGlDisplay() || !glfwInit()) return;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    window_ = glfwCreateWindow(10, 10, "hidden", nullptr, nullptr);
    if (window_) glfwMakeContextCurrent(window_);
  }
  ~HiddenGlWindow() {
    if (window_) {
      glfwMakeContextCurrent(nullptr);
      glfwDestroyWindow(window_);
    }
    glfwTerminate();
  }
  HiddenGlWindow(const HiddenGlWindow&) = delete;
  HiddenGlWindow& operator=(const HiddenGlWindow&) = delete;

  // False when no display or no OpenGL context could be had.
  bool ok() const { return window_ != nullptr; }
  GLFWwindow* window() const { return window_; }

 private:
  GLFWwindow* window_ = nullptr;
};

}  // namespace ov_testing
