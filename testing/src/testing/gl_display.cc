#include "testing/gl_display.h"

#include <dlfcn.h>

#include <cstdlib>

#include "testing/kept_libraries.h"
#include "testing/private_x_server.h"
#include "testing/xlib.h"

namespace ov_testing {

namespace {

// Brings GLX up on the connection: Mesa opens its driver for the display's screen there, the driver
// every context on this display then uses.
void LoadGlDriver(Display* display) {
  void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!gl) return;
  using QueryExtensionsString = const char* (*)(Display*, int);
  auto query = reinterpret_cast<QueryExtensionsString>(dlsym(gl, "glXQueryExtensionsString"));
  if (query) query(display, DefaultScreen(display));
}

// The server and the held connection, both ended at exit (the connection first). The GL stack, the
// driver included, is loaded here once and kept loaded for the process's life, with every other
// library loaded by then (kept_libraries.h): Mesa unloads the driver whenever its last display
// connection closes (at every glfwTerminate, and at exit), and the driver keeps process-long
// allocations in its statics, which LeakSanitizer would then report as leaks, one per load.
struct GlDisplay {
  explicit GlDisplay(bool load_gl) {
    if (server.ok() && setenv("DISPLAY", server.display().c_str(), 1) == 0)
      held = XOpenDisplay(server.display().c_str());
    if (!load_gl) return;
    if (held) LoadGlDriver(held);
    KeepLoadedLibrariesLoaded();
  }
  ~GlDisplay() {
    if (held) XCloseDisplay(held);
  }
  PrivateXServer server;
  Display* held = nullptr;
};

}  // namespace

bool UseGlDisplay() {
  static GlDisplay display(true);
  return display.held != nullptr;
}

bool UseDisplayWithoutGl() {
  static GlDisplay display(false);
  return display.held != nullptr;
}

}  // namespace ov_testing
