// The local member's nickname (a REST request) and the host's and member's management commands
// (over the command channel). It only sends: the resulting changes reach the records and the
// in-room listener through the server's pushed commands.
#pragma once

#include <string>
#include <vector>

#include "iov_room_user_controller.h"

namespace ovroom {

class OVRoomUserController : public IOVRoomUserController {
 public:
  int changeMyNickname(const std::string& nickname, const OVCommandCompletion& completion) override;
  int hostAction22(const std::string& accountId, const OVCommandCompletion& completion) override;
  int hostAction0(const std::string& accountId, const OVCommandCompletion& completion) override;
  int memberAction58Or59(bool flag, const OVCommandCompletion& completion) override;
  int hostAction42(const std::string& accountId, const OVCommandCompletion& completion) override;
  int hostAction42ToAll(const OVCommandCompletion& completion) override;
  int hostAction20Or21(const std::string& accountId, bool flag,
                       const OVCommandCompletion& completion) override;

 private:
  // Any member may send these, logged in or not.
  int sendOpenHostCommand(int action, const std::string& accountId,
                          const OVCommandCompletion& completion);
  // Only the meeting's host, logged in.
  int sendHostOnlyCommand(int action, std::vector<std::string> members,
                          const OVCommandCompletion& completion);
};

}  // namespace ovroom
