/*
 * Turns the kernel's TCP tables into address records and tells whether an address belongs to this
 * machine. ReadTcpSockets loads the IPv4 table, then the IPv6 one, and ParseTcpTable passes each
 * line through the field, address and port parsers. Addresses from the tables and from sockaddr
 * structures both end up in one form: network-order bytes, zeros after an IPv4 address, and mapped
 * IPv4 unwrapped. The comparisons rest on that form. No state is kept between calls.
 */
#include "platform/processes/tcp_sockets.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "common/whole_number.h"

namespace platform {
namespace {

// The kernel's state of a listening socket in the tables.
constexpr unsigned long kListenState = 0x0A;

// The 4-byte words the kernel prints as "%08X" each, in the order it keeps them: `hex` of 8 or 32
// digits into `bytes`, as they lie in memory.
bool ParseAddressWords(const std::string& hex, unsigned char* bytes) {
  // Checking the digits first keeps std::stoul from throwing, or from accepting a sign, a space or
  // an "0x" prefix.
  if (hex.size() % 8 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  for (size_t word = 0; word < hex.size() / 8; ++word) {
    const uint32_t value = static_cast<uint32_t>(std::stoul(hex.substr(word * 8, 8), nullptr, 16));
    // The number goes back in host byte order, which undoes the kernel's printing: on a
    // little-endian machine "0100007F" becomes the bytes 7F 00 00 01, 127.0.0.1.
    std::memcpy(bytes + word * 4, &value, 4);
  }
  return true;
}

// Keeps an IPv4 address an IPv6 socket shows mapped (::ffff:a.b.c.d) as the IPv4 it is.
void UnmapIpv4(TcpAddress* address) {
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (address->family != AF_INET6 || std::memcmp(address->bytes.data(), kMapped, 12) != 0) return;
  address->family = AF_INET;
  std::memmove(address->bytes.data(), address->bytes.data() + 12, 4);
  // Clears the ff ff marker and the old copy of the address, since equality and Unspecified
  // compare all 16 bytes.
  std::memset(address->bytes.data() + 4, 0, 12);
}

// "<address words>:<port>" as a table prints it.
std::optional<TcpAddress> ParseTableAddress(const std::string& text, int family) {
  const size_t colon = text.find(':');
  const size_t digits = family == AF_INET ? 8 : 32;
  // A missing colon gives npos and fails here too. "0100007F:1770" passes for IPv4: 8 digits, the
  // colon and 4 port digits.
  if (colon != digits || text.size() != colon + 5) return std::nullopt;
  TcpAddress address;
  address.family = family;
  const std::string port = text.substr(colon + 1);
  if (!ParseAddressWords(text.substr(0, colon), address.bytes.data()) ||
      port.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return std::nullopt;
  // The port is printed as a plain number, so it needs no ntohs: "1770" is 6000.
  address.port = static_cast<uint16_t>(std::stoul(port, nullptr, 16));
  UnmapIpv4(&address);
  return address;
}

std::optional<TcpSocket> ParseTableLine(const std::string& line, int family) {
  std::istringstream fields(line);
  std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
  int64_t uid_number = 0, inode_number = 0;
  // The queue pair and the timer pair are each joined by a colon, so each reads as one word. The
  // table's heading line is dropped here, as its words are not numbers.
  if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode) ||
      !common::ParseWholeNumber(uid, common::NumberForms::kDecimal, 0, UINT32_MAX, &uid_number) ||
      !common::ParseWholeNumber(inode, common::NumberForms::kDecimal, 0, INT64_MAX,
                                &inode_number) ||
      state.size() != 2 || state.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return std::nullopt;
  const std::optional<TcpAddress> local_address = ParseTableAddress(local, family);
  const std::optional<TcpAddress> remote_address = ParseTableAddress(remote, family);
  if (!local_address || !remote_address) return std::nullopt;
  TcpSocket socket;
  socket.local = *local_address;
  socket.remote = *remote_address;
  socket.listening = std::stoul(state, nullptr, 16) == kListenState;
  socket.uid = static_cast<uid_t>(uid_number);
  socket.inode = static_cast<ino_t>(inode_number);
  return socket;
}

void ReadTable(const char* path, int family, std::vector<TcpSocket>* sockets) {
  std::ifstream table(path);
  std::ostringstream text;
  // A table that cannot be opened yields empty text, and so adds no sockets.
  text << table.rdbuf();
  std::vector<TcpSocket> read = ParseTcpTable(text.str(), family);
  sockets->insert(sockets->end(), read.begin(), read.end());
}

}  // namespace

bool TcpAddress::Unspecified() const {
  static constexpr std::array<unsigned char, 16> kZero{};
  return bytes == kZero;
}

bool TcpAddress::Loopback() const {
  if (family == AF_INET) return bytes[0] == 127;
  std::array<unsigned char, 16> one{};
  one[15] = 1;
  return bytes == one;
}

std::string TcpAddress::Host() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (!inet_ntop(family, bytes.data(), text, sizeof(text))) return "";
  return family == AF_INET ? std::string(text) : "[" + std::string(text) + "]";
}

std::optional<TcpAddress> TcpAddressOf(const sockaddr* address, socklen_t length) {
  TcpAddress tcp;
  // The family is read before the length is compared, so the caller must pass at least that much.
  // A structure too short for its family gives nullopt.
  if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    tcp.family = AF_INET;
    std::memcpy(tcp.bytes.data(), &in->sin_addr, 4);
    tcp.port = ntohs(in->sin_port);
  } else if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    tcp.family = AF_INET6;
    std::memcpy(tcp.bytes.data(), &in6->sin6_addr, 16);
    tcp.port = ntohs(in6->sin6_port);
    // The result may therefore be AF_INET although the sockaddr was AF_INET6.
    UnmapIpv4(&tcp);
  } else {
    return std::nullopt;
  }
  return tcp;
}

std::vector<TcpSocket> ParseTcpTable(const std::string& text, int family) {
  std::vector<TcpSocket> sockets;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (std::optional<TcpSocket> socket = ParseTableLine(line, family)) sockets.push_back(*socket);
  }
  return sockets;
}

std::vector<TcpSocket> ReadTcpSockets() {
  std::vector<TcpSocket> sockets;
  ReadTable("/proc/net/tcp", AF_INET, &sockets);
  ReadTable("/proc/net/tcp6", AF_INET6, &sockets);
  return sockets;
}

bool IsAddressOfThisMachine(const TcpAddress& address) {
  // Answered before the interfaces are listed, so these hold even when getifaddrs fails; other
  // addresses then count as not ours.
  if (address.Loopback() || address.Unspecified()) return true;
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return false;
  bool found = false;
  for (const ifaddrs* each = interfaces; each && !found; each = each->ifa_next) {
    // getifaddrs may list an interface without an address.
    if (!each->ifa_addr) continue;
    // The list carries no lengths, so the size follows from the family. Entries of other families
    // get the IPv4 size, but TcpAddressOf turns them away.
    const socklen_t length =
        each->ifa_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    const std::optional<TcpAddress> held = TcpAddressOf(each->ifa_addr, length);
    // Compared field by field because operator== includes the port, which means nothing for an
    // interface's address.
    found = held && held->family == address.family && held->bytes == address.bytes;
  }
  freeifaddrs(interfaces);
  return found;
}

}  // namespace platform
