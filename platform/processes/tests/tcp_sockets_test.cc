// The kernel's TCP tables read as the addresses, ports and owners they hold: lines as the kernel
// prints them, and a socket of the test's own found there.

#include "platform/processes/tcp_sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/scoped_fd.h"

namespace platform {
namespace {

// The port stays in host order while inet_pton writes the address in network order, 4 bytes for
// AF_INET and 16 for AF_INET6. Text that does not parse fails the test but still returns an
// address.
TcpAddress Address(int family, const char* text, uint16_t port) {
  TcpAddress address;
  address.family = family;
  address.port = port;
  EXPECT_EQ(1, inet_pton(family, text, address.bytes.data())) << text;
  return address;
}

TEST(TcpSockets, ReadsTheTablesAsTheKernelPrintsThem) {
  // Each address word as it lies in memory, printed "%08X" on a little-endian machine.
  const std::string tcp =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
      "inode\n"
      "   0: 0100007F:1B8A 00000000:0000 0A 00000000:00000000 00:00000000 00000000 65534        0 "
      "172351 1 00000000eb8f8033 100 0 0 10 0\n"
      "   1: 0100007F:1B8A 0100007F:D2F0 01 00000000:00000000 00:00000000 00000000     0        0 "
      "0 1 00000000eb8f8033 100 0 0 10 0\n"
      "   2: not a line of the table\n";
  // An IPv6 address is four 32-bit words, each printed in the machine's own order: the last word
  // of ::1 holds the bytes 00 00 00 01 and so prints as 01000000, and the mapped prefix 00 00 FF
  // FF prints as FFFF0000.
  const std::string tcp6 =
      "  sl  local_address                         remote_address                        st "
      "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000001000000:1770 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000  1000        0 99 1 0 100 0 0 10 0\n"
      "   1: 0000000000000000FFFF00000100007F:1B8A 0000000000000000FFFF00000100007F:D2F1 01 "
      "00000000:00000000 00:00000000 00000000     0        0 123 1 0 100 0 0 10 0\n";
  // Only a big-endian machine leaves 1 unchanged here; there the same digits would stand for other
  // addresses.
  if (htonl(1) == 1) GTEST_SKIP() << "the lines are a little-endian machine's";
  const std::vector<TcpSocket> v4 = ParseTcpTable(tcp, AF_INET);
  // Neither the heading nor the malformed third row yields a socket. The assertion ends the test
  // before a missing element could be indexed.
  ASSERT_EQ(2u, v4.size());
  EXPECT_EQ(Address(AF_INET, "127.0.0.1", 7050), v4[0].local);
  // State 0A is a listening socket, 01 an established connection.
  EXPECT_TRUE(v4[0].listening);
  EXPECT_EQ(65534u, v4[0].uid);
  EXPECT_EQ(172351u, v4[0].inode);
  EXPECT_EQ(Address(AF_INET, "127.0.0.1", 0xD2F0), v4[1].remote);
  EXPECT_FALSE(v4[1].listening);
  EXPECT_EQ(0u, v4[1].inode);
  const std::vector<TcpSocket> v6 = ParseTcpTable(tcp6, AF_INET6);
  ASSERT_EQ(2u, v6.size());
  EXPECT_EQ(Address(AF_INET6, "::1", 6000), v6[0].local);
  // Brackets keep the address's own colons apart from one that introduces a port.
  EXPECT_EQ("[::1]", v6[0].local.Host());
  EXPECT_EQ(1000u, v6[0].uid);
  // An IPv4 address an IPv6 socket shows mapped is the IPv4 address.
  EXPECT_EQ(Address(AF_INET, "127.0.0.1", 7050), v6[1].local);
  EXPECT_EQ("127.0.0.1", v6[1].local.Host());
}

TEST(TcpSockets, KnowsTheAddressesOfThisMachine) {
  EXPECT_TRUE(IsAddressOfThisMachine(Address(AF_INET, "127.0.0.1", 0)));
  EXPECT_TRUE(IsAddressOfThisMachine(Address(AF_INET, "127.1.2.3", 0)));
  EXPECT_TRUE(IsAddressOfThisMachine(Address(AF_INET, "0.0.0.0", 0)));
  EXPECT_TRUE(IsAddressOfThisMachine(Address(AF_INET6, "::1", 0)));
  EXPECT_TRUE(IsAddressOfThisMachine(Address(AF_INET6, "::", 0)));
  // This address and 2001:db8::1 come from ranges reserved for documentation, so no machine should
  // hold them.
  EXPECT_FALSE(IsAddressOfThisMachine(Address(AF_INET, "192.0.2.1", 0)));
  EXPECT_FALSE(IsAddressOfThisMachine(Address(AF_INET6, "2001:db8::1", 0)));
}

// A listening socket of ours is in the table with our uid and its own inode.
TEST(TcpSockets, FindsAListenerOfOursWithItsOwnerAndInode) {
  const common::ScopedFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(listener.is_valid());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // Port 0, left by the zeroed address, lets the kernel choose a free one; getsockname then tells
  // which.
  ASSERT_EQ(0, bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  ASSERT_EQ(0, listen(listener.get(), 1));
  ASSERT_EQ(0, getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length));
  const std::optional<TcpAddress> bound =
      TcpAddressOf(reinterpret_cast<const sockaddr*>(&address), length);
  ASSERT_TRUE(bound.has_value());
  struct stat info;
  // The inode fstat reports for a socket is the number the kernel prints in its table.
  ASSERT_EQ(0, fstat(listener.get(), &info));
  int found = 0;
  for (const TcpSocket& socket : ReadTcpSockets()) {
    if (socket.local == *bound) {
      ++found;
      EXPECT_TRUE(socket.listening);
      EXPECT_EQ(geteuid(), socket.uid);
      EXPECT_EQ(info.st_ino, socket.inode);
    }
  }
  // Nothing connects to the listener, so no accepted socket shares its local address and exactly
  // one row matches.
  EXPECT_EQ(1, found);
}

}  // namespace
}  // namespace platform
