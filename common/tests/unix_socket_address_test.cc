/*
 * Checks how file and abstract names are turned into Unix socket addresses, above all at the
 * longest name that fits and one past it. The length handed to the kernel matters as much as the
 * bytes, so one abstract address is bound for real and read back.
 */
#include "common/unix_socket_address.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/scoped_fd.h"

namespace common {
namespace {

TEST(UnixSocketAddressTest, ASocketFileNameFitsWholeOrIsRefused) {
  struct Case {
    size_t length;
    bool fits;
  };
  // Linux gives sun_path 108 bytes: 107 characters and the closing NUL fill it, and 108 leave no
  // room for the NUL.
  const Case cases[] = {{1, true}, {107, true}, {108, false}, {4095, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string path = "/" + std::string(c.length - 1, 's');
    const std::optional<UnixSocketAddress> address = FileSocketAddress(path);
    ASSERT_EQ(address.has_value(), c.fits);
    if (!c.fits) continue;
    EXPECT_EQ(std::string(address->address.sun_path), path);
    EXPECT_EQ(address->length, offsetof(sockaddr_un, sun_path) + c.length + 1);
  }
  EXPECT_FALSE(FileSocketAddress(""));
  // The explicit size keeps the inner NUL, at which a file name would be cut to "/a".
  EXPECT_FALSE(FileSocketAddress(std::string("/a\0b", 4)));
}

TEST(UnixSocketAddressTest, AnAbstractNameFitsWholeOrIsRefused) {
  const std::string longest(107, 'a');
  const std::optional<UnixSocketAddress> address = AbstractSocketAddress(longest);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->address.sun_path[0], '\0');
  EXPECT_EQ(std::string(address->address.sun_path + 1, 107), longest);
  EXPECT_EQ(address->length, sizeof(sockaddr_un));
  // The kernel binds it under exactly that name.
  const ScopedFd bound(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The process id keeps test runs side by side from claiming one name; cutting 20 characters
  // makes room for it and the prefix within 107.
  const std::string unique = "ov-test-" + std::to_string(getpid()) + longest.substr(20);
  const std::optional<UnixSocketAddress> own = AbstractSocketAddress(unique);
  ASSERT_TRUE(own);
  ASSERT_EQ(bind(bound.get(), reinterpret_cast<const sockaddr*>(&own->address), own->length), 0);
  sockaddr_un seen{};
  socklen_t seen_length = sizeof(seen);
  ASSERT_EQ(getsockname(bound.get(), reinterpret_cast<sockaddr*>(&seen), &seen_length), 0);
  // An abstract name ends where the address length says, not at a NUL, so a length too large would
  // show here as trailing zero bytes.
  EXPECT_EQ(std::string(seen.sun_path + 1, seen_length - offsetof(sockaddr_un, sun_path) - 1),
            unique);

  EXPECT_FALSE(AbstractSocketAddress(std::string(108, 'a')));
}

}  // namespace
}  // namespace common
