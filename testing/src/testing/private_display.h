// Header-only (it needs winshim). Tests of real windows run on an Xvfb of their process's own: the
// pointer, the focus and the screen are server-wide, so tests running in parallel on one shared
// display would move each other's pointer.
#pragma once

#include <cstdlib>

#include "testing/private_x_server.h"
#include "winshim/test.h"

namespace ov_testing {

// Starts the process's Xvfb once, points $DISPLAY at it and chooses the X11 backend; false when
// either cannot be had. The server goes when the process ends.
inline bool UsePrivateDisplay() {
  static PrivateXServer server;
  static bool chosen = server.ok() && setenv("DISPLAY", server.display().c_str(), 1) == 0 &&
                       winshim::test::UseBackend("x11");
  return chosen;
}

}  // namespace ov_testing
