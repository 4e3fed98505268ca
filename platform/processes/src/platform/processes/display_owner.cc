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
#include <optional>

#include "common/scoped_fd.h"
#include "common/unix_socket_address.h"
#include "platform/fsutil/path_control.h"
#include "platform/processes/display_name.h"
#include "platform/processes/roots_settings.h"

extern char** environ;

namespace platform {
namespace {

// The user and process a local socket names as its peer.
struct Peer {
  uid_t uid = 0;
  pid_t pid = 0;
  bool operator==(const Peer& other) const { return uid == other.uid && pid == other.pid; }
};

std::optional<Peer> PeerOf(int socket_fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof(credentials))
    return std::nullopt;
  return Peer{credentials.uid, credentials.pid};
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

// What one of a display's sockets gave when asked.
struct Answer {
  std::optional<Peer> peer;  // who answered
  bool absent = false;       // no one is there to answer (no file; the abstract name ours)
  std::string why;           // otherwise, why no one answered
  bool planted = false;      // what is there is no server's socket, or does not answer as one
  uid_t file_owner = 0;      // the socket file's owner, where it answered
};

// Asks the server at the socket file `path`, opened without following a link in its last name
// and connected to through that very file.
Answer AskSocketFile(const std::string& path) {
  Answer answer;
  const common::ScopedFd file(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat info;
  if (!file.is_valid() || fstat(file.get(), &info) != 0) {
    if (errno == ENOENT) {
      answer.absent = true;
    } else {
      answer.why = path + " cannot be reached: " + std::strerror(errno);
    }
    return answer;
  }
  if (!S_ISSOCK(info.st_mode)) {
    answer.why = path + (S_ISLNK(info.st_mode) ? " is a symbolic link" : " is not a socket");
    answer.planted = true;
    return answer;
  }
  const std::string through = "/proc/self/fd/" + std::to_string(file.get());
  const common::ScopedFd connected = ConnectTo(common::FileSocketAddress(through));
  if (connected.is_valid()) answer.peer = PeerOf(connected.get());
  if (!answer.peer) answer.why = "no X server answers at " + path + ": " + std::strerror(errno);
  answer.file_owner = info.st_uid;
  return answer;
}

// Asks the server at the abstract name `name`; where the name is free, binds it into `held`
// without listening (a connection there is then refused), and no one answers. `held` already
// holding it: no one answers either.
Answer AskAbstract(const std::string& display, const std::string& name, common::ScopedFd* held) {
  Answer answer;
  const std::optional<common::UnixSocketAddress> address = common::AbstractSocketAddress(name);
  if (!address) {
    answer.why = "the display " + display + "'s abstract socket @" + name + " is too long";
    return answer;
  }
  if (!held->is_valid()) {
    common::ScopedFd bound(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (bound.is_valid() && bind(bound.get(), reinterpret_cast<const sockaddr*>(&address->address),
                                 address->length) == 0) {
      *held = std::move(bound);
    } else if (errno != EADDRINUSE) {
      answer.why = "the display " + display + "'s abstract socket @" + name +
                   " cannot be held: " + std::strerror(errno);
      return answer;
    }
  }
  if (held->is_valid()) {
    answer.absent = true;
    return answer;
  }
  const common::ScopedFd connected = ConnectTo(address);
  if (connected.is_valid()) answer.peer = PeerOf(connected.get());
  if (answer.peer) return answer;
  // Bound all along by a program that does not answer (yet): what answers there once a client
  // asks is theirs to decide.
  answer.planted = errno == ECONNREFUSED;
  answer.why = answer.planted
                   ? "the display " + display + "'s abstract socket @" + name +
                         " is held by a program that does not answer"
                   : "no X server answers for the display " + display + ": " + std::strerror(errno);
  return answer;
}

// Why another user than root and `uid`, the server's owner, can change where Xlib finds the
// display's server: the socket's folder (where it is there), or the socket `file` the server
// answered at, which in that sticky folder its owner can replace. Empty when none can.
std::string OthersPlaceOnTheWay(const std::string& socket, const Answer& file, uid_t uid) {
  struct stat info;
  if (!file.peer && lstat(kX11SocketFolder, &info) != 0 && errno == ENOENT) return "";
  const PathControl folder = WhoCanChange(kX11SocketFolder, uid);
  if (!folder.root_only()) return folder.Describe();
  if (file.peer && file.file_owner != 0 && file.file_owner != uid)
    return socket + " belongs to " + DescribeOwner(file.file_owner);
  return "";
}

// What our process knows of a local display: the server first found there, and the abstract name
// held from then on where it was free.
struct KnownDisplay {
  std::optional<Peer> server;
  common::ScopedFd held;
};

DisplayOwner LookUpLocalDisplay(const std::string& display, const DisplayName& parsed,
                                KnownDisplay* known) {
  DisplayOwner owner;
  const std::string socket = parsed.SocketName();
  const bool held_before = known->held.is_valid();
  const Answer file = AskSocketFile(socket);
  const Answer abstract = AskAbstract(display, socket, &known->held);
  std::optional<Peer> server;
  if (!abstract.why.empty()) {
    owner.why = abstract.why;
    owner.refused = abstract.planted;
  } else if (abstract.peer && file.peer && abstract.peer->uid != file.peer->uid) {
    owner.why = "the display " + display + "'s abstract socket @" + socket + " is held by " +
                DescribeOwner(abstract.peer->uid) + ", not by its server's owner, " +
                DescribeOwner(file.peer->uid);
    owner.refused = true;
  } else if (abstract.peer) {
    // Xlib asks the abstract socket first.
    server = abstract.peer;
  } else if (file.peer) {
    server = file.peer;
  } else {
    owner.why = file.absent ? "no X server answers for the display " + display
                            : "the display " + display + ": " + file.why;
    owner.refused = file.planted;
  }
  if (server) {
    const std::string others = OthersPlaceOnTheWay(socket, file, server->uid);
    if (others.empty() && (!known->server || *known->server == *server)) {
      known->server = server;
      owner.uid = server->uid;
      owner.server = server->pid;
      owner.name = parsed.Canonical();
      return owner;
    }
    owner.refused = true;
    owner.why = !others.empty()
                    ? "the display " + display +
                          "'s socket can be changed by another user than its server's owner, " +
                          DescribeOwner(server->uid) + ": " + others
                    : "the display " + display +
                          " is answered by another X server than the one first found there";
  }
  // A name bound by this look is held only for a server found.
  if (!held_before && !known->server) known->held.Close();
  return owner;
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

}  // namespace

DisplayOwner FindDisplayOwner(const std::string& display) {
  DisplayOwner owner;
  if (display.empty()) {
    owner.why = "no display is named";
    return owner;
  }
  const std::optional<DisplayName> parsed = ParseDisplayName(display);
  if (!parsed) {
    owner.why = "the display name " + display + " is not valid";
    return owner;
  }
  if (!parsed->local()) {
    owner.why = "the display " + display + " is reached over the network";
    return owner;
  }
  static std::mutex* const lock = new std::mutex;
  static auto* const known = new std::map<int, KnownDisplay>;  // for the process's life
  std::lock_guard<std::mutex> guard(*lock);
  return LookUpLocalDisplay(display, *parsed, &(*known)[parsed->number]);
}

bool ReachesDisplayServer(int fd, const DisplayOwner& owner) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (!owner.uid || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.ss_family != AF_UNIX)
    return false;
  const std::optional<Peer> peer = PeerOf(fd);
  return peer && *peer == Peer{*owner.uid, owner.server};
}

DisplayProgramRights RightsForDisplayProgram() {
  DisplayProgramRights program;
  if (geteuid() != 0) {
    program.environment = ProcessEnvironment();
    return program;
  }
  const char* display_name = std::getenv("DISPLAY");
  const std::string display = display_name ? display_name : "";
  const DisplayOwner owner = FindDisplayOwner(display);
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
      if (!EntrySets(entry, "DISPLAY") && (!taken || !EntrySets(entry, "XAUTHORITY")))
        program.environment.push_back(entry);
    }
    program.environment.push_back("DISPLAY=" + owner.name);
    if (taken && !settings.judgement.authority.empty())
      program.environment.push_back("XAUTHORITY=" + settings.judgement.authority);
    return program;
  }
  program.environment = UsersProgramEnvironment(rights.user, owner.name);
  program.environment.push_back("GDK_BACKEND=x11");
  // Root's own authority file is none of theirs: they use their own.
  if (OwnedBy(settings.judgement.authority, rights.user.uid))
    program.environment.push_back("XAUTHORITY=" + settings.judgement.authority);
  return program;
}

}  // namespace platform
