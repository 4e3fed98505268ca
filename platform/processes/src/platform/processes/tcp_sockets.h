#pragma once

// The TCP sockets of this machine as the kernel lists them for our network namespace
// (/proc/net/tcp and /proc/net/tcp6): who holds a port is read there, asked of no program that
// could answer otherwise.

#include <sys/socket.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// An address and port. An IPv4 address an IPv6 socket shows mapped (::ffff:a.b.c.d) is kept as
// the IPv4 address it is, so both tables compare alike.
struct TcpAddress {
  int family = AF_INET;                   // AF_INET or AF_INET6
  std::array<unsigned char, 16> bytes{};  // network order; the first 4 for IPv4
  uint16_t port = 0;

  bool operator==(const TcpAddress& other) const {
    return family == other.family && bytes == other.bytes && port == other.port;
  }
  // 0.0.0.0 or ::: a listener there takes connections to every address of its family.
  bool Unspecified() const;
  // 127.0.0.0/8 or ::1.
  bool Loopback() const;
  // The address as a display name's host takes it: "127.0.0.1", "[::1]".
  std::string Host() const;
};

// The address of `address` (AF_INET or AF_INET6); nullopt for any other.
std::optional<TcpAddress> TcpAddressOf(const sockaddr* address, socklen_t length);

struct TcpSocket {
  TcpAddress local;
  TcpAddress remote;
  bool listening = false;
  // The user the socket is charged to: whoever made it, or, for one a listener accepted, whoever
  // accepted it.
  uid_t uid = 0;
  // Its inode, as /proc/<pid>/fd names it ("socket:[<inode>]"); 0 for a connection not accepted
  // yet.
  ino_t inode = 0;
};

// The sockets of one table's text (`family` AF_INET for /proc/net/tcp, AF_INET6 for tcp6); a line
// that does not read as one is left out.
std::vector<TcpSocket> ParseTcpTable(const std::string& text, int family);

// Every TCP socket of our network namespace, both tables.
std::vector<TcpSocket> ReadTcpSockets();

// Whether `address` is one of this machine's: loopback, unspecified (a connection there reaches
// this machine), or held by one of its network interfaces.
bool IsAddressOfThisMachine(const TcpAddress& address);

}  // namespace platform
