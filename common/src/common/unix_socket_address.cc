/*
 * Builds the address and exact length that bind and connect take for a Unix-domain socket, from a
 * file path or an abstract name.
 */
#include "common/unix_socket_address.h"

#include <stddef.h>

#include <cstring>

#include "common/fixed_field.h"

namespace common {

std::optional<UnixSocketAddress> FileSocketAddress(const std::string& path) {
  UnixSocketAddress result{};
  result.address.sun_family = AF_UNIX;
  if (path.empty() ||
      !CopyToFixedField(path, result.address.sun_path, sizeof(result.address.sun_path))) {
    return std::nullopt;
  }
  result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return result;
}

std::optional<UnixSocketAddress> AbstractSocketAddress(const std::string& name) {
  UnixSocketAddress result{};
  result.address.sun_family = AF_UNIX;
  if (name.size() > sizeof(result.address.sun_path) - 1) return std::nullopt;
  std::memcpy(result.address.sun_path + 1, name.data(), name.size());
  // The length alone ends an abstract name: a terminator or unused zero bytes counted here would
  // become part of it.
  result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return result;
}

}  // namespace common
