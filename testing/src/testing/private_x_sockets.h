// X sockets of a test's own: a test that binds a display's abstract name, or puts its socket folder
// in another user's hands, does so where no other test or program on the machine looks.
#pragma once

#include <string>

namespace ov_testing {

// Why this process cannot have X sockets of its own, empty when it can: it takes root and mount
// and network namespaces of its own.
std::string PrivateXSocketsWhyNot();

// Moves the calling process, which must have one thread (a death test's child), into a mount
// namespace with a /tmp of its own and a network namespace, whose abstract socket names and TCP
// ports (on its loopback, brought up) are its own: X servers started afterwards, and their sockets,
// are seen by it and its children alone. The names of the old /tmp that its program, working folder
// and environment's paths lie in are bound back into the new one. /tmp/.X11-unix is made there as
// the system makes it at boot: root's, mode 1777; XAUTHORITY is unset. False when it cannot.
bool UsePrivateXSockets();

}  // namespace ov_testing
