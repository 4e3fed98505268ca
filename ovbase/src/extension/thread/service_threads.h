#pragma once

#include <cstdint>

namespace obase {

// The fixed identifiers of the kit's service threads and the names they run under.
enum ServiceThreadId : int64_t {
  kThreadAuthService = 0,
  kThreadDevice = 1,
  kThreadPreRovoriv = 2,
  kThreadRovoriv = 3,
  kThreadChatroomService = 4,
  kThreadCommandChannel = 5,
};

// The thread name of a service identifier; null for any other identifier.
const char* ServiceThreadName(int64_t identifier);

}  // namespace obase
