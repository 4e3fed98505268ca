#include "platform/processes/display_owner.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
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
#include "platform/processes/tcp_sockets.h"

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

// The TCP port Xlib reaches the display `number` on: 6000 + number, in 16 bits as it counts it.
uint16_t DisplayPort(int number) {
  return static_cast<uint16_t>(6000u + static_cast<unsigned>(number));
}

// The ways a display name leads Xlib to, in the order it tries them: the display's sockets (the
// abstract name, then the file), then its TCP port.
struct Leads {
  bool sockets = false;
  bool port = false;
};

// Whether the host `host` of a display name is this machine: an address Xlib would connect to for
// it, resolved as it resolves one ("[...]" a numeric IPv6 address), is one of ours. nullopt, with
// `why`, when it resolves to none.
std::optional<bool> HostIsThisMachine(std::string host, uint16_t port, std::string* why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    hints.ai_family = AF_INET6;
    hints.ai_flags |= AI_NUMERICHOST;
  }
  addrinfo* results = nullptr;
  if (const int error = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &results)) {
    *why = gai_strerror(error);
    return std::nullopt;
  }
  bool ours = false;
  for (const addrinfo* each = results; each; each = each->ai_next) {
    const std::optional<TcpAddress> address = TcpAddressOf(each->ai_addr, each->ai_addrlen);
    ours = ours || (address && IsAddressOfThisMachine(*address));
  }
  freeaddrinfo(results);
  return ours;
}

// The sockets listening on `port` of this machine, on any address.
std::vector<TcpSocket> ListenersOn(uint16_t port) {
  std::vector<TcpSocket> listeners;
  for (const TcpSocket& socket : ReadTcpSockets()) {
    if (socket.listening && socket.local.port == port) listeners.push_back(socket);
  }
  return listeners;
}

// The listener among `listeners` (at least one) our connection goes to: one on IPv4's loopback or
// on all of its addresses, else IPv6's, else the first.
const TcpSocket& ChosenListener(const std::vector<TcpSocket>& listeners) {
  for (const int family : {AF_INET, AF_INET6}) {
    for (const TcpSocket& listener : listeners) {
      if (listener.local.family == family &&
          (listener.local.Loopback() || listener.local.Unspecified()))
        return listener;
    }
  }
  return listeners.front();
}

// The host that reaches `listener` alone, numeric: its address, or its family's loopback for one
// listening on all of them.
std::string HostOf(const TcpSocket& listener) {
  if (!listener.local.Unspecified()) return listener.local.Host();
  return listener.local.family == AF_INET ? "127.0.0.1" : "[::1]";
}

// One way to the display and the user who holds it.
struct Way {
  std::string what;
  uid_t uid = 0;
};

bool HeldByOneUser(const std::vector<Way>& ways) {
  for (const Way& way : ways) {
    if (way.uid != ways.front().uid) return false;
  }
  return true;
}

// "its abstract socket @/tmp/.X11-unix/X7 by user nobody (uid 65534), its socket file ..."
std::string Describe(const std::vector<Way>& ways) {
  std::string described;
  for (const Way& way : ways)
    described += (described.empty() ? "" : ", ") + way.what + " by " + DescribeOwner(way.uid);
  return described;
}

// Who besides root can change the socket folder; root's alone where it is not there (no socket
// file can be reached in it then, and our connections go to no file made in it later: Xlib asks
// the abstract name first, held by its server or by us).
PathControl SocketFolderControl() {
  struct stat info;
  if (lstat(kX11SocketFolder, &info) != 0 && errno == ENOENT) return PathControl();
  return WhoCanChange(kX11SocketFolder);
}

// The server our connections go to: the user, and the process of a socket or the listening
// socket of a port.
struct ServerFound {
  uid_t uid = 0;
  pid_t pid = 0;
  ino_t listener = 0;
  bool operator==(const ServerFound& other) const {
    return uid == other.uid && pid == other.pid && listener == other.listener;
  }
};

// What our process knows of a display number: the server first found there through its sockets
// and through its port, and the abstract name held from the first look on where it was free.
struct KnownDisplay {
  std::optional<ServerFound> by_socket;
  std::optional<ServerFound> by_port;
  common::ScopedFd held;
};

// What one look at a display found on every way the machine offers to it.
struct Found {
  Answer file;
  Answer abstract;
  std::vector<TcpSocket> listeners;
};

// Why the display is not taken whoever answers on it, as `found`; empty when nothing stands in
// the way. Sets `refused` where something is there but not taken.
std::string WhyNotTaken(const std::string& display, const std::string& socket, uint16_t port,
                        const Found& found, bool* refused) {
  const Answer& abstract = found.abstract;
  const Answer& file = found.file;
  *refused = true;
  if (!abstract.why.empty()) {
    *refused = abstract.planted;
    return abstract.why;
  }
  if (file.planted) return "the display " + display + ": " + file.why;
  const PathControl folder = SocketFolderControl();
  if (!folder.root_only())
    return "the display " + display + "'s socket folder is not root's alone: " + folder.Describe();
  std::vector<Way> ways;
  if (abstract.peer) ways.push_back({"its abstract socket @" + socket, abstract.peer->uid});
  if (file.peer) ways.push_back({"its socket file " + socket, file.peer->uid});
  for (const TcpSocket& listener : found.listeners)
    ways.push_back(
        {"its TCP port " + std::to_string(port) + " on " + listener.local.Host(), listener.uid});
  if (!HeldByOneUser(ways))
    return "the display " + display + " is offered by more than one user: " + Describe(ways);
  if (file.peer && file.file_owner != 0 && file.file_owner != file.peer->uid)
    return "the display " + display +
           "'s socket can be changed by another user than its server's owner, " +
           DescribeOwner(file.peer->uid) + ": " + socket + " belongs to " +
           DescribeOwner(file.file_owner);
  *refused = false;
  return "";
}

// The server the name's ways lead to first, in Xlib's order, and the name that reaches it through
// that way alone (`name`); nullopt, with `why`, where none answers there.
std::optional<ServerFound> FirstOnTheWay(const std::string& display, const DisplayName& parsed,
                                         Leads leads, const Found& found, std::string* name,
                                         std::string* why) {
  const std::string numbers = std::to_string(parsed.number) + "." + std::to_string(parsed.screen);
  for (const Answer* socket : {&found.abstract, &found.file}) {
    if (leads.sockets && socket->peer) {
      *name = parsed.Canonical();
      return ServerFound{socket->peer->uid, socket->peer->pid, 0};
    }
  }
  if (leads.port && !found.listeners.empty()) {
    const TcpSocket& listener = ChosenListener(found.listeners);
    *name = HostOf(listener) + ":" + numbers;
    return ServerFound{listener.uid, 0, listener.inode};
  }
  if (!leads.sockets) {
    *why = "no X server listens on the display " + display + "'s TCP port " +
           std::to_string(DisplayPort(parsed.number));
  } else {
    *why = found.file.absent || found.file.why.empty()
               ? "no X server answers for the display " + display
               : "the display " + display + ": " + found.file.why;
  }
  return std::nullopt;
}

DisplayOwner LookUpDisplay(const std::string& display, const DisplayName& parsed, Leads leads,
                           KnownDisplay* known) {
  DisplayOwner owner;
  const std::string socket = parsed.SocketName();
  const uint16_t port = DisplayPort(parsed.number);
  const bool held_before = known->held.is_valid();
  Found found;
  found.file = AskSocketFile(socket);
  found.abstract = AskAbstract(display, socket, &known->held);
  found.listeners = ListenersOn(port);
  owner.why = WhyNotTaken(display, socket, port, found, &owner.refused);
  std::optional<ServerFound> server;
  if (owner.why.empty())
    server = FirstOnTheWay(display, parsed, leads, found, &owner.name, &owner.why);
  if (server) {
    std::optional<ServerFound>& first = server->listener ? known->by_port : known->by_socket;
    // A port's listener names no process to compare with a socket's: its user, at least.
    const std::optional<ServerFound>& other = server->listener ? known->by_socket : known->by_port;
    if ((!first || *first == *server) && (!other || other->uid == server->uid)) {
      first = server;
      owner.uid = server->uid;
      owner.server = server->pid;
      owner.listener = server->listener;
      return owner;
    }
    owner.name.clear();
    owner.refused = true;
    owner.why = "the display " + display +
                " is answered by another X server than the one first found there";
  }
  // A name bound by this look is held only for a server found.
  if (!held_before && !known->by_socket && !known->by_port) known->held.Close();
  return owner;
}

// Whether the TCP connection `fd` went to the listening socket `listener`, still listening on the
// port it reached, and was taken there by `uid`: the kernel charges an accepted socket to whoever
// accepted it.
bool AcceptedByListener(int fd, uid_t uid, ino_t listener) {
  sockaddr_storage ours{}, theirs{};
  socklen_t our_length = sizeof(ours), their_length = sizeof(theirs);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &our_length) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &their_length) != 0)
    return false;
  const std::optional<TcpAddress> local =
      TcpAddressOf(reinterpret_cast<const sockaddr*>(&ours), our_length);
  const std::optional<TcpAddress> peer =
      TcpAddressOf(reinterpret_cast<const sockaddr*>(&theirs), their_length);
  if (!local || !peer) return false;
  bool listening = false, accepted = false;
  for (const TcpSocket& socket : ReadTcpSockets()) {
    listening = listening ||
                (socket.listening && socket.inode == listener && socket.local.port == peer->port);
    accepted = accepted || (!socket.listening && socket.local == *peer && socket.remote == *local &&
                            socket.uid == uid);
  }
  return listening && accepted;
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
  Leads leads;
  leads.sockets = parsed->local();
  // ":<n>" goes on to the port where its sockets fail; a host leads to the port alone.
  leads.port = parsed->host.empty();
  if (!parsed->local()) {
    std::string not_found;
    const std::optional<bool> here =
        HostIsThisMachine(parsed->host, DisplayPort(parsed->number), &not_found);
    // A host we cannot tell from this machine may lead Xlib, resolving it again, to this machine.
    if (!here) {
      owner.why =
          "the display " + display + "'s host " + parsed->host + " is not found: " + not_found;
      owner.refused = true;
      return owner;
    }
    if (!*here) {
      owner.why = "the display " + display + " is reached over the network";
      owner.remote = true;
      return owner;
    }
    leads.port = true;
  }
  static std::mutex* const lock = new std::mutex;
  static auto* const known = new std::map<int, KnownDisplay>;  // for the process's life
  std::lock_guard<std::mutex> guard(*lock);
  return LookUpDisplay(display, *parsed, leads, &(*known)[parsed->number]);
}

bool ReachesDisplayServer(int fd, const DisplayOwner& owner) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (!owner.uid || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return false;
  if (address.ss_family == AF_UNIX) {
    const std::optional<Peer> peer = PeerOf(fd);
    return owner.server != 0 && peer && *peer == Peer{*owner.uid, owner.server};
  }
  return owner.listener != 0 && AcceptedByListener(fd, *owner.uid, owner.listener);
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
