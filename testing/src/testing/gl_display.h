// The display OpenGL tests run on: an Xvfb of the process's own, with one connection held open
// for the process's life. An X server resets when its last client leaves, and a GLFW window made
// while it resets fails to open the display, so tests that bring GLFW up and down (each
// glfwTerminate closes GLFW's connection) would fail now and then on a display of their own
// without it.
#pragma once

namespace ov_testing {

// Starts the server once, points $DISPLAY at it and opens the held connection; false when any
// of that fails.
bool UseGlDisplay();
// The same with nothing of OpenGL loaded, for a test of what a process's first OpenGL start
// loads. A process uses one of the two.
bool UseDisplayWithoutGl();

}  // namespace ov_testing
