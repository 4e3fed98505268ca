// The invitation list reply.
#pragma once

#include <vector>

#include "ov_invite_info.h"
#include "services/rovoriv/command_response.h"

namespace ovroom {

class InviteListResponse : public CommandResponseBase {
 public:
  // Replaces `invites` with the list of "ret"; an unreadable "ret" leaves it (logged).
  void parse(std::vector<InviteInfo>& invites);
  using CommandResponseBase::parse;
};

}  // namespace ovroom
