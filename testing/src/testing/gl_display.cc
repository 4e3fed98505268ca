#include "testing/gl_display.h"

#include <dlfcn.h>

#include <cstdlib>

#include "testing/private_x_server.h"
#include "testing/xlib.h"

namespace ov_testing {

namespace {

// The server and the held connection, both ended at exit (the connection first). The GL library
// stays loaded as in the kit, whose loader never closes it: unloaded at every glfwTerminate, it
// would take the driver with it, whose process-long allocations would then show as leaks.
struct GlDisplay {
  GlDisplay() {
    dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (server.ok() && setenv("DISPLAY", server.display().c_str(), 1) == 0)
      held = XOpenDisplay(server.display().c_str());
  }
  ~GlDisplay() {
    if (held) XCloseDisplay(held);
  }
  PrivateXServer server;
  Display* held = nullptr;
};

}  // namespace

bool UseGlDisplay() {
  static GlDisplay display;
  return display.held != nullptr;
}

}  // namespace ov_testing
