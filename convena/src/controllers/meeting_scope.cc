/*
 * Gathers the services and records a meeting operation needs, one step after another, and stops at
 * the first one missing with its code. SendHostCommand builds on this: it fills a scope, checks
 * the host right locally, and then forwards the request through the scope's meeting service.
 * Members filled before a refusal stay set in the scope.
 */
#include "controllers/meeting_scope.h"

#include <vector>

#include "controllers/controller_support.h"
#include "kit/kit_services.h"
#include "kit_log.h"
#include "services/rovoriv/command_request.h"

namespace ovroom {

namespace {

int Refuse(bool logged, const char* what, int code) {
  if (logged) KIT_LOG(ALOG_LEVEL_WARN) << what << ALOGEnd();
  return code;
}

int TakeMeetingSteps(MeetingNeed need, bool logged, MeetingScope* scope) {
  scope->meeting = KitMeetingService();
  if (!scope->meeting) return Refuse(logged, "roomService is null.", -1);
  if (need == MeetingNeed::kMeetingService) return 0;
  scope->record = scope->meeting->currentRecord();
  if (!scope->record) return Refuse(logged, "roomInfo is null.", -1);
  return 0;
}

}  // namespace

// Needs both account and record, so a scope filled by TakeMeetingRecord, which takes no account,
// answers false.
bool MeetingScope::ownAccountIsHost() const {
  return account && record && record->getHostAccountId() == account->accountId;
}

int TakeMeetingScope(MeetingNeed need, bool logged, MeetingScope* scope) {
  scope->auth = KitAuthService();
  if (!scope->auth) return Refuse(logged, "authServer is null.", -3);
  scope->account = scope->auth->currentAccount();
  if (!scope->account) return Refuse(logged, "authInfo is null.", -3);
  if (need == MeetingNeed::kAccount) return 0;
  return TakeMeetingSteps(need, logged, scope);
}

int TakeMeetingRecord(bool logged, MeetingScope* scope) {
  return TakeMeetingSteps(MeetingNeed::kRecord, logged, scope);
}

int SendHostCommand(const std::string& accountId, int action, bool hostOnly, bool logged,
                    const OVCommandCompletion& completion) {
  MeetingScope scope;
  const int refused = TakeMeetingScope(MeetingNeed::kRecord, logged, &scope);
  if (refused != 0) return refused;
  // Checked before the request is built, so `completion` hears nothing of a -7; the caller has
  // only the return value.
  if (hostOnly && !scope.ownAccountIsHost()) return -7;
  std::vector<std::string> members;
  // An empty id leaves the list empty instead of holding one empty name.
  if (!accountId.empty()) members.push_back(accountId);
  auto request = std::make_shared<HostCommandRequest>(scope.record->getRoomId(), members, action,
                                                      std::vector<uint64_t>());
  SendForwardedCommand(request, completion, scope.meeting);
  return 0;
}

}  // namespace ovroom
