// The local member's nickname and the host's member commands of the current meeting.
//
// Results: 0 sent, -1 no meeting (or no meeting record), -3 not logged in, -7 the local account
// is not the meeting's host. The completion hears the server's reply on a kit thread.
#pragma once

#include <string>

#include "ov_command_completion.h"

namespace ovroom {

class IOVRoomUserController {
 public:
  virtual ~IOVRoomUserController() {}

  // The reply comes on the kit's HTTP transfer thread.
  virtual int changeMyNickname(const std::string& nickname,
                               const OVCommandCompletion& completion) = 0;
  virtual int hostAction22(const std::string& accountId, const OVCommandCompletion& completion) = 0;
  virtual int hostAction0(const std::string& accountId, const OVCommandCompletion& completion) = 0;
  // Member action 58 (true) or 59 (false).
  virtual int memberAction58Or59(bool flag, const OVCommandCompletion& completion) = 0;
  virtual int hostAction42(const std::string& accountId, const OVCommandCompletion& completion) = 0;
  virtual int hostAction42ToAll(const OVCommandCompletion& completion) = 0;
  // Host action 20 (true) or 21 (false).
  virtual int hostAction20Or21(const std::string& accountId, bool flag,
                               const OVCommandCompletion& completion) = 0;
};

}  // namespace ovroom
