#pragma once

// Who a window of another toolkit shown on the display runs as. Such a program takes instructions
// from the display itself, whatever its environment (GTK runs the command of a "unixexec:" address
// in the root window's AT_SPI_BUS, loads the modules a settings manager names): whoever runs the X
// server may put them there, so the program runs with that user's rights. That user is the one
// the X server's local socket names as its peer, not whoever owns a file the display was reached
// with: root may reach a user's display with an authority of its own.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/scoped_fd.h"
#include "platform/processes/processes.h"

namespace platform {

// The user who runs the X server of the display name `display` (as $DISPLAY holds it).
struct DisplayOwner {
  // The server's uid, from the peer credentials of its local socket, found as Xlib finds it for
  // ":<n>" and "unix:<n>" (the abstract socket "/tmp/.X11-unix/X<n>", then the socket at that path,
  // never through a link); nullopt for a display reached over the network, one not given, or one
  // no server answers for.
  std::optional<uid_t> uid;
  // Why the owner is not known ("the display host:0 is reached over the network" and the like).
  std::string why;
};
DisplayOwner FindDisplayOwner(const std::string& display);

// For a program of another toolkit that shows a window on the display (the folder chooser): whose
// rights it runs with, and its environment. Not root: our own rights and environment. As root,
// the rights of the server's owner (FindDisplayOwner), never root's where a user reaches the
// display:
//  - a known user's server: that user's rights;
//  - root's server: the rights that read the X authority file it was reached with
//    (RootsSettingsJudgement::display): root's own for root's own file, else the user who holds
//    it, and no one's where no one user does;
//  - otherwise (not local, not answering, a uid the user database does not know): no one's, with
//    `rights.why` saying so; the program is not started.
// With a user's rights, the environment the process was started with and that user's HOME, USER
// and LOGNAME (XAUTHORITY the file the display was reached with when it is that user's; else
// unset, so their own ~/.Xauthority); with root's, our environment as it is now, XAUTHORITY
// naming the file our copy in memory was read from.
// The program looks the display up again and must reach the very server judged. Its Xlib asks
// the abstract socket first: where no server answers there, the server judged is the one of the
// socket file (in root's sticky /tmp/.X11-unix, where no other user can replace it), and the
// caller holds `held_name` while the program runs: the abstract name bound by us, never listening
// (one socket for all our programs on the display), so no other user binds it meanwhile and the
// program's Xlib, refused there, goes on to that file. Where the abstract name is bound by a
// program that does not answer, or cannot be held, the owner is not known: whoever holds it may
// answer there once the program asks.
struct DisplayProgramRights {
  ActingRights rights;
  std::vector<std::string> environment;
  std::shared_ptr<const common::ScopedFd> held_name;
};
DisplayProgramRights RightsForDisplayProgram();

}  // namespace platform
