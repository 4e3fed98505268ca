#pragma once

// Which X server a display name leads our process to, and who runs it. Every connection of ours
// to a local display, our own window's and those of the programs we start on it, goes to the
// server looked up here and no other: another user who binds the display's abstract name, or
// owns the folder its socket file is in, would otherwise receive our X authority's cookie and our
// windows, and answer our programs with instructions of theirs.
//
// Who a window of another toolkit shown on the display runs as. Such a program takes instructions
// from the display itself, whatever its environment (GTK runs the command of a "unixexec:" address
// in the root window's AT_SPI_BUS, loads the modules a settings manager names): whoever runs the X
// server may put them there, so the program runs with that user's rights. That user is the one
// the X server's local socket names as its peer, not whoever owns a file the display was reached
// with: root may reach a user's display with an authority of its own.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/processes/processes.h"

namespace platform {

// The X server of the display name `display` (as $DISPLAY holds it, read by ParseDisplayName) and
// the user who runs it.
//
// A local display is looked up the first time our process asks for its number, before any
// connection of ours there, as Xlib will reach it: its abstract socket "@/tmp/.X11-unix/X<n>",
// asked first, then the socket file at that path, opened without following a link. The server is
// the one that answers, and its user and process are those its socket names as its peer
// (SO_PEERCRED). Where the abstract name is free (a server on its socket file alone, as hardened
// set-ups run it) we bind it, never listening, and hold it as long as our process runs: no user
// binds it after our look, and Xlib, refused there, goes on to the file, ours and that of every
// program we start. The display has no known owner when:
//  - the abstract name is held by another user than the one who answers on the socket file, or by
//    a program that does not answer (whoever holds it may answer there once a client asks);
//  - the socket's place (/tmp/.X11-unix and the file in it) can be changed by a user other than
//    root and the server's owner (WhoCanChange), who could put a server of theirs there;
//  - no server answers, or later asks find another server than the first look found there.
// Each later ask looks again and must find that same server (user and process).
struct DisplayOwner {
  // The server's uid; nullopt for a display reached over the network, one not given or not
  // read, and one whose owner is not known (`why`).
  std::optional<uid_t> uid;
  // The server's process as its socket names it; with `uid`.
  pid_t server = 0;
  // The name that reaches that server and no other (DisplayName::Canonical), for our connections
  // and the programs we start on the display; with `uid`.
  std::string name;
  // Why the owner is not known ("the display host:0 is reached over the network" and the like).
  std::string why;
  // Whether something is there for the display but is not taken as its server: a name held or a
  // place another user can change, a link or another file in the socket's place, another server
  // than the one first found. Not for a display no server answers for.
  bool refused = false;
};
DisplayOwner FindDisplayOwner(const std::string& display);

// Whether the connection `fd` made with `owner.name` (Xlib's, ConnectionNumber) reached the very
// server FindDisplayOwner found: a local socket whose peer is that server's user and process. A
// server that went away between the look and the connection may have left its socket file's name
// to someone else.
bool ReachesDisplayServer(int fd, const DisplayOwner& owner);

// For a program of another toolkit that shows a window on the display (the folder chooser): whose
// rights it runs with, and its environment. Not root: our own rights and environment. As root,
// the rights of the server's owner (FindDisplayOwner), never root's where a user reaches the
// display:
//  - a known user's server: that user's rights;
//  - root's server: the rights that read the X authority file it was reached with
//    (RootsSettingsJudgement::display): root's own for root's own file, else the user who holds
//    it, and no one's where no one user does;
//  - otherwise (not local, not answering, not safely reached, a uid the user database does not
//    know): no one's, with `rights.why` saying so; the program is not started.
// With a user's rights, an environment built from nothing of ours but UsersProgramEnvironment's
// names (DISPLAY the name that reaches the server judged), GDK_BACKEND "x11" (the display judged,
// no other window system) and XAUTHORITY the file the display was reached with when it is that
// user's (else unset, so their own ~/.Xauthority). With root's, our environment as it is now,
// DISPLAY the name that reaches the server judged and XAUTHORITY naming the file our copy in
// memory was read from. The program looks the display up again by that name and reaches the
// server judged: FindDisplayOwner holds the free abstract name for as long as we run.
struct DisplayProgramRights {
  ActingRights rights;
  std::vector<std::string> environment;
};
DisplayProgramRights RightsForDisplayProgram();

}  // namespace platform
