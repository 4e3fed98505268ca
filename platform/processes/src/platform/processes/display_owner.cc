#include "platform/processes/display_owner.h"

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "common/scoped_fd.h"
#include "common/unix_socket_address.h"
#include "platform/fsutil/path_control.h"
#include "platform/processes/roots_settings.h"

extern char** environ;

namespace platform {
namespace {

// Where a local display's server listens: the name of its abstract socket and of its socket file.
constexpr char kX11SocketFolder[] = "/tmp/.X11-unix/X";

// The display number of a local display name (":<n>" or "unix:<n>", each with an optional
// ".<screen>"); empty for any other name, which Xlib reaches over the network.
std::string LocalDisplayNumber(const std::string& display) {
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return "";
  const std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return "";
  std::string number = display.substr(colon + 1);
  const size_t dot = number.find('.');
  const std::string screen = dot == std::string::npos ? "" : number.substr(dot + 1);
  if (dot != std::string::npos) number.resize(dot);
  auto digits = [](const std::string& text) {
    return !text.empty() && text.size() <= 9 &&
           text.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(number) || (dot != std::string::npos && !digits(screen))) return "";
  return number;
}

// Connects a stream socket to `address`: the socket, or an invalid one with errno set
// (ENAMETOOLONG for a name no address holds). Never waits: a server whose queue is full is not
// answering.
common::ScopedFd ConnectTo(const std::optional<common::UnixSocketAddress>& address) {
  if (!address) {
    errno = ENAMETOOLONG;
    return common::ScopedFd();
  }
  common::ScopedFd socket_fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket_fd.is_valid()) return socket_fd;
  if (connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address->address),
              address->length) != 0) {
    const int error = errno;
    socket_fd.Close();
    errno = error;
  }
  return socket_fd;
}

common::ScopedFd ConnectToAbstract(const std::string& name) {
  return ConnectTo(common::AbstractSocketAddress(name));
}

// Binds the abstract socket `name` without listening: while it is held no one else can bind it,
// and a connection there is refused. One socket for every program of ours on the display while
// any of them holds it (a second bind of ours would find the name taken). Null with errno set
// (EADDRINUSE: someone holds it).
std::shared_ptr<const common::ScopedFd> HoldAbstract(const std::string& name) {
  static std::mutex* const lock = new std::mutex;
  static auto* const held = new std::map<std::string, std::weak_ptr<const common::ScopedFd>>;
  int error = 0;
  std::shared_ptr<const common::ScopedFd> socket_fd;
  {
    std::lock_guard<std::mutex> guard(*lock);
    socket_fd = (*held)[name].lock();
    if (!socket_fd) {
      common::ScopedFd bound(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      const std::optional<common::UnixSocketAddress> address = common::AbstractSocketAddress(name);
      if (!address) {
        error = ENAMETOOLONG;
      } else if (bound.is_valid() &&
                 bind(bound.get(), reinterpret_cast<const sockaddr*>(&address->address),
                      address->length) == 0) {
        socket_fd = std::make_shared<const common::ScopedFd>(std::move(bound));
        (*held)[name] = socket_fd;
      } else {
        error = errno;
      }
    }
  }
  errno = error;
  return socket_fd;
}

// The socket file at `path`, opened without following a link in its last name and connected to
// through that very file. `why` says why not.
common::ScopedFd ConnectToSocketFile(const std::string& path, std::string* why) {
  const common::ScopedFd file(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat info;
  if (!file.is_valid() || fstat(file.get(), &info) != 0) {
    *why = path + " cannot be reached: " + std::strerror(errno);
    return common::ScopedFd();
  }
  if (!S_ISSOCK(info.st_mode)) {
    *why = path + (S_ISLNK(info.st_mode) ? " is a symbolic link" : " is not a socket");
    return common::ScopedFd();
  }
  const std::string through = "/proc/self/fd/" + std::to_string(file.get());
  common::ScopedFd connected = ConnectTo(common::FileSocketAddress(through));
  if (!connected.is_valid()) *why = "no X server answers at " + path + ": " + std::strerror(errno);
  return connected;
}

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) environment.emplace_back(*entry);
  return environment;
}

// Whether the entry "NAME=value" sets `name`.
bool EntrySets(const std::string& entry, const char* name) {
  const size_t length = std::strlen(name);
  return entry.compare(0, length, name) == 0 && entry.size() > length && entry[length] == '=';
}

// Whether `path` names a file of `uid`'s (itself, not where a link leads).
bool OwnedBy(const std::string& path, uid_t uid) {
  struct stat info;
  return !path.empty() && lstat(path.c_str(), &info) == 0 && info.st_uid == uid;
}

// FindDisplayOwner; with `held`, for a program that looks the display up again by its name: a
// server found on its socket file alone counts only with the abstract name held in `held`, so the
// program reaches that file too.
DisplayOwner LookUpDisplayOwner(const std::string& display,
                                std::shared_ptr<const common::ScopedFd>* held) {
  DisplayOwner owner;
  if (display.empty()) {
    owner.why = "no display is named";
    return owner;
  }
  const std::string number = LocalDisplayNumber(display);
  if (number.empty()) {
    owner.why = "the display " + display + " is reached over the network";
    return owner;
  }
  // Xlib's order: the abstract socket, then the file, when no abstract one is there.
  const std::string name = kX11SocketFolder + number;
  common::ScopedFd server = ConnectToAbstract(name);
  if (!server.is_valid() && errno != ENOENT && errno != ECONNREFUSED) {
    owner.why = "no X server answers for the display " + display + ": " + std::strerror(errno);
    return owner;
  }
  if (!server.is_valid() && held) {
    *held = HoldAbstract(name);
    if (!*held && errno != EADDRINUSE) {
      owner.why = "the display " + display + "'s abstract socket @" + name +
                  " cannot be held: " + std::strerror(errno);
      return owner;
    }
    // Bound by someone since, or all along by a program that does not answer (yet): what
    // answers there when the program asks is theirs to decide.
    if (!*held) server = ConnectToAbstract(name);
    if (!*held && !server.is_valid()) {
      owner.why = "the display " + display + "'s abstract socket @" + name +
                  " is held by a program that does not answer";
      return owner;
    }
  }
  if (!server.is_valid()) {
    std::string why;
    server = ConnectToSocketFile(name, &why);
    if (!server.is_valid()) {
      owner.why = "the display " + display + ": " + why;
      return owner;
    }
  }
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (getsockopt(server.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    owner.why = "the display " + display + "'s server cannot be told: " + std::strerror(errno);
    return owner;
  }
  owner.uid = peer.uid;
  return owner;
}

}  // namespace

DisplayOwner FindDisplayOwner(const std::string& display) {
  return LookUpDisplayOwner(display, nullptr);
}

DisplayProgramRights RightsForDisplayProgram() {
  DisplayProgramRights program;
  if (geteuid() != 0) {
    program.environment = ProcessEnvironment();
    return program;
  }
  const char* display_name = std::getenv("DISPLAY");
  const std::string display = display_name ? display_name : "";
  const DisplayOwner owner = LookUpDisplayOwner(display, &program.held_name);
  const RootsSettings settings = CurrentRootsSettings();
  ActingRights& rights = program.rights;
  if (!owner.uid) {
    rights.whose = ActingRights::Whose::kNobodys;
    rights.why = owner.why;
    return program;
  }
  if (*owner.uid == 0) {
    // Root's server, reached through a user's authority file: that user reaches it too.
    rights = settings.judgement.display;
  } else if (std::optional<UserRights> user = LookUpUserRights(*owner.uid)) {
    rights.whose = ActingRights::Whose::kUsers;
    rights.user = std::move(*user);
    rights.why = "the display " + display + " is run by " + DescribeOwner(*owner.uid);
  } else {
    rights.whose = ActingRights::Whose::kNobodys;
    rights.why = "the display " + display + " is run by " + DescribeOwner(*owner.uid) +
                 ", a user the user database does not know";
  }
  if (rights.whose == ActingRights::Whose::kNobodys) return program;
  if (rights.whose == ActingRights::Whose::kOurs) {
    // Our XAUTHORITY names our copy in memory, which is this process's alone: the program gets
    // the file it was read from.
    const bool taken = settings.state == RootsSettings::State::kTaken;
    for (const std::string& entry : ProcessEnvironment()) {
      if (!taken || !EntrySets(entry, "XAUTHORITY")) program.environment.push_back(entry);
    }
    if (taken && !settings.judgement.authority.empty())
      program.environment.push_back("XAUTHORITY=" + settings.judgement.authority);
    return program;
  }
  for (const std::string& entry : settings.started_environment) {
    if (!EntrySets(entry, "HOME") && !EntrySets(entry, "USER") && !EntrySets(entry, "LOGNAME") &&
        !EntrySets(entry, "XAUTHORITY"))
      program.environment.push_back(entry);
  }
  program.environment.push_back("HOME=" + rights.user.home);
  program.environment.push_back("USER=" + rights.user.name);
  program.environment.push_back("LOGNAME=" + rights.user.name);
  // Root's own authority file is none of theirs: they use their own.
  if (OwnedBy(settings.judgement.authority, rights.user.uid))
    program.environment.push_back("XAUTHORITY=" + settings.judgement.authority);
  return program;
}

}  // namespace platform
