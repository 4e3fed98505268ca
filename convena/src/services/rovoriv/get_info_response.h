// The meeting-information reply: the members and the meeting object of "ret". Nothing here throws
// on server data; a value of an unexpected type leaves its field as it was.
#pragma once

#include <memory>
#include <vector>

#include "iov_in_room_user_info.h"
#include "iov_room_info.h"
#include "services/rovoriv/command_response.h"

namespace ovroom {

class GetInfoResponse : public CommandResponseBase {
 public:
  // Rebuilds `members` from "members" and keeps the same members in the reply; without a
  // readable "members" the list stays as it is (logged).
  void parseMembers(std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members);
  // Writes the meeting object into `record` when it is the kit's own record. Live uids are mapped
  // through this reply's members, so parseMembers runs first.
  void parseRovoriv(const std::shared_ptr<IOVRoomInfo>& record);

  std::vector<std::shared_ptr<IOVInRoomUserInfo>> memberList;

 protected:
  // Both readers take the parsed "ret": `ret` stays empty.
  bool keepsRetText() const override { return false; }
};

}  // namespace ovroom
