/*
 * Forks a child that becomes another user, binds a socket and holds it until told to stop. Two
 * pipes join the processes: over one the child sends its bind result and then a byte per
 * connection, and the other carries no data, its closing being the signal to end. The constructor
 * waits for the bind result, Reached collects the bytes, and the destructor ends and reaps the
 * child.
 */
#include "testing/users_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/unix_socket_address.h"

namespace ov_testing {
namespace {

// Where a socket of `kind` named `name` is bound, and its length; false for a name that is none.
bool AddressOf(UsersSocket::Kind kind, const std::string& name, sockaddr_storage* address,
               socklen_t* length) {
  if (kind != UsersSocket::Kind::kTcp) {
    const std::optional<common::UnixSocketAddress> unix_address =
        kind == UsersSocket::Kind::kAbstract ? common::AbstractSocketAddress(name)
                                             : common::FileSocketAddress(name);
    if (!unix_address) return false;
    std::memcpy(address, &unix_address->address, sizeof(unix_address->address));
    *length = unix_address->length;
    return true;
  }
  // The last colon splits off the port, as an IPv6 host has colons of its own: "[::1]:6001" gives
  // host "[::1]" and port 6001, and the brackets are cut off below.
  const size_t colon = name.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = name.substr(0, colon);
  const int port = std::atoi(name.c_str() + colon + 1);
  if (host.size() > 2 && host.front() == '[') {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(address);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    *length = sizeof(*in6);
    return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &in6->sin6_addr) == 1;
  }
  auto* in = reinterpret_cast<sockaddr_in*>(address);
  in->sin_family = AF_INET;
  in->sin_port = htons(static_cast<uint16_t>(port));
  *length = sizeof(*in);
  return inet_pton(AF_INET, host.c_str(), &in->sin_addr) == 1;
}

// The child's work: plain system calls only, as a fork of a threaded process may make.
[[noreturn]] void HoldAsUser(uid_t user, const sockaddr_storage& address, socklen_t length,
                             bool listening, int report, int control, const char* file) {
  int error = 0;
  int fd = -1;
  const int one = 1;
  // The groups go while the process is still root, since after setuid it could no longer change
  // them. The socket is made afterwards and so belongs to the user. The first failing call ends
  // the chain, leaving its errno to report. IPV6_V6ONLY keeps an IPv6 socket from claiming the
  // IPv4 port too.
  if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0 ||
      (fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0)) < 0 ||
      (address.ss_family == AF_INET6 &&
       setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one)) != 0) ||
      bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      (listening && listen(fd, 8) != 0))
    error = errno;
  if (write(report, &error, sizeof(error)) != sizeof(error) || error != 0) _exit(0);
  pollfd fds[2] = {{control, POLLIN, 0}, {fd, POLLIN, 0}};
  for (;;) {
    // A socket that does not listen is left out of the poll, so the child then waits for the
    // control pipe alone.
    if (poll(fds, listening ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      _exit(0);
    }
    // The control pipe's end ends the child.
    if (fds[0].revents) {
      if (file) unlink(file);
      _exit(0);
    }
    const int client = accept(fd, nullptr, nullptr);
    if (client < 0) continue;
    const char taken = 'c';
    // Reported before the close, so a client that has seen its connection end is already counted
    // in Reached.
    if (write(report, &taken, 1) != 1) _exit(0);
    close(client);
  }
}

}  // namespace

UsersSocket::UsersSocket(uid_t user, const std::string& name, bool listening, Kind kind) {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (!AddressOf(kind, name, &address, &length)) {
    // No child is started for a name that gives no address; the error alone tells of it.
    error_ = kind == Kind::kTcp ? EINVAL : ENAMETOOLONG;
    return;
  }
  const char* file =
      kind == Kind::kFile ? reinterpret_cast<const sockaddr_un*>(&address)->sun_path : nullptr;
  int report[2], control[2];
  if (pipe2(report, O_CLOEXEC) != 0) return;
  if (pipe2(control, O_CLOEXEC) != 0) {
    close(report[0]);
    close(report[1]);
    return;
  }
  child_ = fork();
  if (child_ == 0) {
    close(report[0]);
    // The child's own copy of the write end would keep the pipe open, and it would never see the
    // parent close its end.
    close(control[1]);
    HoldAsUser(user, address, length, listening, report[1], control[0], file);
  }
  close(report[1]);
  close(control[0]);
  report_ = report[0];
  control_ = control[1];
  if (child_ < 0) return;
  // Stays the error when the child ends without reporting, as the read then meets the end of the
  // pipe.
  int error = ECHILD;
  if (read(report_, &error, sizeof(error)) == sizeof(error)) error_ = error;
  // Only after the blocking read of the bind result: from here on Reached must return when no
  // bytes are waiting.
  fcntl(report_, F_SETFL, O_NONBLOCK);
}

UsersSocket::~UsersSocket() {
  // Must come before waitpid, since a child holding its socket ends only once this pipe closes.
  if (control_ >= 0) close(control_);
  if (child_ > 0) {
    while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (report_ >= 0) close(report_);
}

int UsersSocket::Reached() {
  char taken[64];
  // Each byte is one connection, so 70 waiting bytes are added as 64 and then 6, and the next read
  // ends the loop.
  for (ssize_t got; (got = read(report_, taken, sizeof(taken))) > 0;)
    reached_ += static_cast<int>(got);
  return reached_;
}

}  // namespace ov_testing
