// What the in-room controllers' meeting operations stand on, taken through the kit root in one
// order: the authentication service and its account, the meeting service, the meeting record.
// The scope holds shared references, so nothing it names goes away while an operation runs.
#pragma once

#include <memory>
#include <string>

#include "kit/account_info.h"
#include "ov_command_completion.h"
#include "services/auth_service.h"
#include "services/rovoriv/rovoriv_info.h"
#include "services/rovoriv_service.h"

namespace ovroom {

struct MeetingScope {
  std::shared_ptr<AuthService> auth;
  std::shared_ptr<AccountInfo> account;
  std::shared_ptr<RovorivService> meeting;
  std::shared_ptr<RovorivInfo> record;

  // The meeting record names the own account as the host.
  bool ownAccountIsHost() const;
};

// How far an operation needs the scope.
enum class MeetingNeed {
  kAccount,         // a logged-in account
  kMeetingService,  // and the meeting service
  kRecord,          // and the current meeting's record
};

// Fills `scope` up to `need`: -3 without an authentication service or account, -1 without the
// meeting service or record, else 0. With `logged` each failed step writes its warning.
int TakeMeetingScope(MeetingNeed need, bool logged, MeetingScope* scope);

// Fills only the scope's meeting service and record, for operations of whoever is in the meeting
// (no account step): -1 without either, else 0.
int TakeMeetingRecord(bool logged, MeetingScope* scope);

// A host command about one member (or the whole meeting for an empty `accountId`) with its
// action: the scope's refusal, -7 when `hostOnly` and the own account is not the host (nothing
// is sent), else 0 once it is sent; the reply reaches `completion`.
int SendHostCommand(const std::string& accountId, int action, bool hostOnly, bool logged,
                    const OVCommandCompletion& completion);

}  // namespace ovroom
