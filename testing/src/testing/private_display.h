// Header-only (it needs winshim). Tests of real windows run on an Xvfb of their process's own: the
// pointer, the focus and the screen are server-wide, so tests running in parallel on one shared
// display would move each other's pointer.
#pragma once

#include <cstdlib>

#include "testing/private_x_server.h"
#include "winshim/test.h"

namespace ov_testing {

// Starts the process's Xvfb once and points $DISPLAY at it, the window system left as it is: for
// a root process's programs of other toolkits (the folder chooser), which run only where the
// display's owner is known. False when it cannot be had. The server goes when the process ends.
inline bool NamePrivateDisplay() {
  static PrivateXServer server;
  static bool named = server.ok() && setenv("DISPLAY", server.display().c_str(), 1) == 0;
  return named;
}

// NamePrivateDisplay, and the X11 backend chosen; false when either cannot be had.
inline bool UsePrivateDisplay() {
  static bool chosen = NamePrivateDisplay() && winshim::test::UseBackend("x11");
  return chosen;
}

}  // namespace ov_testing
