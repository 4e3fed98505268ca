#pragma once

// Which X server a display name leads our process to, and who runs it. Every connection of ours
// to a display of this machine, our own window's and those of the programs we start on it, goes to
// the server looked up here and no other: another user who binds the display's abstract name,
// listens on its TCP port, or owns the folder its socket file is in, would otherwise receive our X
// authority's cookie and our windows, and answer our programs with instructions of theirs.
//
// Who a window of another toolkit shown on the display runs as. Such a program takes instructions
// from the display itself, whatever its environment (GTK runs the command of a "unixexec:" address
// in the root window's AT_SPI_BUS, loads the modules a settings manager names): whoever runs the X
// server may put them there, so the program runs with that user's rights. That user is the one
// the X server's socket names as its peer (or the kernel charges its port to), not whoever owns a
// file the display was reached with: root may reach a user's display with an authority of its own.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/processes/processes.h"

namespace platform {

// The X server of the display name `display` (as $DISPLAY holds it, read by ParseDisplayName) and
// the user who runs it.
//
// A display of this machine is looked up the first time our process asks for its number, before
// any connection of ours there: a name with no host or "unix", or one whose host is this machine
// (a loopback or unspecified address, or a name that resolves to one of its addresses, as Xlib
// resolves it). The look finds every way the machine offers to display <n>: the abstract socket
// "@/tmp/.X11-unix/X<n>", the socket file at that path (opened without following a link), and the
// TCP port 6000 + <n> (as Xlib counts it, in 16 bits) on any address. A socket answers with its
// peer's user and process (SO_PEERCRED); a port is held by the user the kernel's table charges its
// listening sockets to. Where the abstract name is free we bind it, never listening, and hold it
// as long as our process runs: no user binds it after our look. Xlib (libxcb) asks the abstract
// name first for "unix:<n>" and ":<n>" alike, so that hold is what keeps our connections and
// those of every program we start off a name another user could take. The server is the first
// that answers on the ways the name leads to, in Xlib's order: for ":<n>" the abstract name, the
// file, then the port; for "unix:<n>" the two sockets; for a host of this machine the port. The
// display has no known owner when:
//  - two of its ways are held by different users, or its abstract name by a program that does
//    not answer (whoever holds it may answer there once a client asks);
//  - /tmp/.X11-unix is there and is not root's alone (root-owned, sticky where others may write:
//    WhoCanChange): a folder a user owns proves nothing of what is in it, another server or a
//    forwarder in the file's place among it;
//  - the socket file that answered belongs to another user than root and the server's owner, or a
//    link or another file stands in its place;
//  - no server answers on the ways the name leads to, or later asks find another server than the
//    first look found there.
// Each later ask looks again and must find that same server: through a socket the same user and
// process, through the port the same listening socket, and whichever way, the same user.
// A display over the network to another machine is not looked up; one whose host is not found is
// refused, since Xlib, resolving it again, may find it on this machine.
struct DisplayOwner {
  // The server's uid; nullopt for a display reached over the network, one not given or not
  // read, and one whose owner is not known (`why`).
  std::optional<uid_t> uid;
  // The server's process as its socket names it, for a server reached through a local socket;
  // with `uid`. 0 for one reached over TCP.
  pid_t server = 0;
  // For a server reached over TCP: the listening socket (its inode) our connections go to.
  ino_t listener = 0;
  // The name that reaches that server through the way found and no other, for our connections
  // and the programs we start on the display; with `uid`. "unix:<n>.<screen>" through a local
  // socket, "<address>:<n>.<screen>" over TCP ("127.0.0.1:7.0", "[::1]:7.0"), the listener's
  // address, or the loopback of its family for a listener on all of them.
  std::string name;
  // Why the owner is not known ("the display 192.0.2.1:0 is reached over the network" and the
  // like).
  std::string why;
  // Whether something is there for the display but is not taken as its server: a name held, a
  // way held by another user, a place another user can change, a link or another file in the
  // socket's place, another server than the one first found, a host not found. Not for a display
  // no server answers for.
  bool refused = false;
  // Whether the display is reached over the network, on another machine: no owner is looked up,
  // and a connection there is made by the name as given.
  bool remote = false;
};
DisplayOwner FindDisplayOwner(const std::string& display);

// Whether the connection `fd` made with `owner.name` (Xlib's, ConnectionNumber) reached the very
// server FindDisplayOwner found: a local socket whose peer is that server's user and process, or a
// TCP connection to the listener found, still listening, accepted by that server's user. A server
// that went away between the look and the connection may have left its socket file's name or its
// port to someone else.
bool ReachesDisplayServer(int fd, const DisplayOwner& owner);

// For a program of another toolkit that shows a window on the display (the folder chooser): whose
// rights it runs with, and its environment. Not root: our own rights and environment. As root,
// the rights of the server's owner (FindDisplayOwner), never root's where a user reaches the
// display:
//  - a known user's server: that user's rights;
//  - root's server: the rights that read the X authority file it was reached with
//    (RootsSettingsJudgement::display): root's own for root's own file, else the user who holds
//    it, and no one's where no one user does;
//  - otherwise (over the network, not answering, not safely reached, a uid the user database
//    does not know): no one's, with `rights.why` saying so; the program is not started.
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
