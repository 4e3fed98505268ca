// The address of a Unix-domain socket, whose name lives in the fixed sun_path of sockaddr_un: a
// name that does not fit is refused, never cut to the name of another socket.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <optional>
#include <string>

namespace common {

struct UnixSocketAddress {
  sockaddr_un address;
  socklen_t length;  // what bind and connect take
};

// The socket file at `path`, NUL-terminated in sun_path; nullopt when `path` is empty, holds a
// NUL, or does not fit with its NUL (107 bytes at most).
std::optional<UnixSocketAddress> FileSocketAddress(const std::string& path);

// The abstract socket `name`: a NUL, then the name, not terminated; nullopt when it does not fit
// (107 bytes at most).
std::optional<UnixSocketAddress> AbstractSocketAddress(const std::string& name);

}  // namespace common
