#pragma once

// What the fake meeting server does after it accepts an in-room command, as the real server
// does: it pushes the resulting meeting command to the meeting's members. Own and members' audio
// and video (member actions 50, 51, 55, 56; host actions 10 to 19, 40, 43), the focus (host
// actions 30 and 31), screen sharing (member actions 57 and 52, host action 53), the whiteboard
// (actions 60 to 63, host or member), live start, update and stop, and the nickname change.
// Other actions are only answered.

#include <cstdint>

#include "testing/fake_meeting_server.h"

namespace ov_testing {

class FakeMeetingReactions {
 public:
  // The uid the meeting information gives the asking account.
  static constexpr uint64_t kAskingMemberUid = 42;

  // Installs the handlers of "rovoriv/control/member", "rovoriv/control/host", the three live
  // paths and "rovoriv/member/modify" on `server`; ResetReplies removes them again.
  static void Install(FakeMeetingServer* server);
};

}  // namespace ov_testing
