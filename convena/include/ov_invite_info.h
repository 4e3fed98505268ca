// One invitation of the meeting (a SIP or phone invitee), as commands and the invitation list
// carry it.
#pragma once

#include <string>

namespace ovroom {

struct InviteInfo {
  std::string inviteeId;
  int inviteType = 1;
  int inviteeClientType = 7;
  std::string sipHost;
  int status = 0;
};

}  // namespace ovroom
