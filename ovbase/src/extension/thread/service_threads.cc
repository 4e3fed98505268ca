/*
 * Maps a service identifier to its static thread name.
 */
#include "extension/thread/service_threads.h"

namespace obase {

const char* ServiceThreadName(int64_t identifier) {
  // The identifier is the index, so the order must follow ServiceThreadId: 3 gives
  // "RovorivThread".
  static const char* const kNames[] = {"AuthService",   "DeviceThread",    "PreRovorivThread",
                                       "RovorivThread", "ChatroomService", "CommandChannel"};
  if (identifier < kThreadAuthService || identifier > kThreadCommandChannel) return nullptr;
  return kNames[identifier];
}

}  // namespace obase
