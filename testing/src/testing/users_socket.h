// A socket another user holds where a program of ours may look a server up (an X server's
// abstract name "@/tmp/.X11-unix/X<n>", its socket file or its TCP port): a stand-in for a server
// of theirs, for tests run as root.
#pragma once

#include <errno.h>
#include <sys/types.h>

#include <string>

namespace ov_testing {

class UsersSocket {
 public:
  enum class Kind {
    kAbstract,  // the abstract name `name`
    kFile,      // a socket file at the path `name`, removed when the socket goes
    kTcp,       // the TCP port `name` names as "<IPv4 address>:<port>" or "[<IPv6 address>]:<port>"
  };
  // Binds the socket `name` in a child running as `user` alone, and makes it listen when
  // `listening`: each connection is taken, counted and closed at once, so a client that wanted a
  // server fails there. Returns once the bind was tried.
  UsersSocket(uid_t user, const std::string& name, bool listening, Kind kind = Kind::kAbstract);
  // Ends the child, and the name with it.
  ~UsersSocket();
  UsersSocket(const UsersSocket&) = delete;
  UsersSocket& operator=(const UsersSocket&) = delete;

  // Whether the user holds the name; else the bind's errno (EADDRINUSE: someone else holds it).
  bool bound() const { return error_ == 0; }
  int error() const { return error_; }
  // How many connections the user's socket took until now (each counted before it is closed).
  int Reached();

 private:
  pid_t child_ = -1;
  int report_ = -1;   // the child's bind errno, then one byte per connection taken
  int control_ = -1;  // closed to end the child
  int error_ = ECHILD;
  int reached_ = 0;
};

}  // namespace ov_testing
