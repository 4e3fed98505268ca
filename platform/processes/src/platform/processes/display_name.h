#pragma once

// How a display name ($DISPLAY) is read: the one reading every check of ours and every connection
// we make or hand on uses, the one Xlib (through libxcb) takes. A check that read a name otherwise
// than the connection does would judge one server and let the program reach another.

#include <optional>
#include <string>

namespace platform {

// Where the X sockets of the local display number <n> live: the abstract socket of this name
// (Xlib asks it first) and the socket file at this path.
inline constexpr char kX11SocketPrefix[] = "/tmp/.X11-unix/X";
// The folder that holds the socket files.
inline constexpr char kX11SocketFolder[] = "/tmp/.X11-unix";

struct DisplayName {
  // Everything before the last ':' of the name: "" or "unix" for a local display.
  std::string host;
  int number = 0;
  int screen = 0;

  // Reached through the display's local sockets, which Xlib asks for "" and "unix" alone; any
  // other host is reached over TCP.
  bool local() const { return host.empty() || host == "unix"; }
  // "/tmp/.X11-unix/X<number>": the local socket's abstract name and its file's path.
  std::string SocketName() const;
  // For a local display "unix:<number>.<screen>", which Xlib reaches through the display's two
  // sockets alone, the abstract name first as for ":<number>", where ":<number>" would go on to
  // TCP on the loopback, which any user may listen on; the host's name otherwise. What keeps a
  // connection by this name off an abstract name another user took is that the name is held by
  // its server, or by our process (FindDisplayOwner), not the name itself.
  std::string Canonical() const;
};

// Reads `name` as Xlib does, "[host]:number[.screen]": the host is all before the last ':', the
// numbers decimal (leading zeros taken: ":05" is display 5). nullopt for a name Xlib would not
// open and for one it would read otherwise than it stands: a number or screen that overflows an
// int (Xlib's ":4294967301" wraps to display 5), signs or spaces before them (which Xlib skips), a
// protocol before a '/' ("tcp/host:0", "unix/x:0"), a host of characters beyond letters, digits
// and "_.-:[]", or more than 255 characters.
std::optional<DisplayName> ParseDisplayName(const std::string& name);

}  // namespace platform
