/*
 * Sends the member's nickname over HTTP and the management commands of host and members as
 * forwarded commands. Each public method opens a KitEntry and wraps the host's completion before
 * anything else; the two private senders rely on that and do neither. Checks made here are
 * answered at once by a negative return: -1 for no meeting, -3 for no account, -7 for a caller who
 * is not the host. A return of 0 means the request was handed over, and its outcome arrives
 * through the completion.
 */
#include "controllers/ov_room_user_controller.h"

#include <memory>

#include "controllers/controller_support.h"
#include "http/http_session_rovoriv_meetings.h"
#include "kit/host_completion.h"
#include "kit/kit_lifetime.h"
#include "manager/http_controller.h"
#include "services/rovoriv/command_request.h"

namespace ovroom {

namespace {

// These values go into the requests unchanged as the action, so they must match what the server
// expects.
constexpr int kActionHost0 = 0;
constexpr int kActionHost20 = 20;
constexpr int kActionHost21 = 21;
constexpr int kActionHost22 = 22;
constexpr int kActionHost42 = 42;
constexpr int kActionMember58 = 58;
constexpr int kActionMember59 = 59;

}  // namespace

// Needs a meeting for its room id but does not check the account. The reply's code and text reach
// the host as they are, for success as well as failure.
int OVRoomUserController::changeMyNickname(const std::string& nickname,
                                           const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  MeetingAccess meeting = ControllerMeeting();
  if (!meeting) return -1;
  auto request = std::make_shared<ModifyNicknameRequest>(nickname, meeting.record->getRoomId());
  HttpController::GetInstance()->postRequest<ModifyNicknameRequest, HttpSessionResponseBase>(
      request, [completion](const std::shared_ptr<ModifyNicknameRequest>&,
                            const std::shared_ptr<HttpSessionResponseBase>& reply) {
        if (completion) completion(reply->code, reply->msg);
      });
  return 0;
}

int OVRoomUserController::hostAction22(const std::string& accountId,
                                       const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  return sendOpenHostCommand(kActionHost22, accountId, completion);
}

int OVRoomUserController::hostAction0(const std::string& accountId,
                                      const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  return sendOpenHostCommand(kActionHost0, accountId, completion);
}

// True sends 58 and false sends 59, with an empty uid list. The account is checked before the
// meeting, so a caller with neither gets -3, not -1.
int OVRoomUserController::memberAction58Or59(bool flag, const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  if (!ControllerAccount()) return -3;
  MeetingAccess meeting = ControllerMeeting();
  if (!meeting) return -1;
  SendForwardedCommand(std::make_shared<MemberCommandRequest>(
                           meeting.record->getRoomId(), flag ? kActionMember58 : kActionMember59,
                           std::vector<uint64_t>()),
                       completion, meeting.service);
  return 0;
}

// Names exactly one member. An empty accountId still makes a list of one empty string, which is
// not the empty list that hostAction42ToAll sends.
int OVRoomUserController::hostAction42(const std::string& accountId,
                                       const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  return sendHostOnlyCommand(kActionHost42, {accountId}, completion);
}

// Same action as hostAction42; the empty member list is what sets the two requests apart.
int OVRoomUserController::hostAction42ToAll(const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  return sendHostOnlyCommand(kActionHost42, {}, completion);
}

// True sends 20 and false sends 21, both for the one named member.
int OVRoomUserController::hostAction20Or21(const std::string& accountId, bool flag,
                                           const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  return sendHostOnlyCommand(flag ? kActionHost20 : kActionHost21, {accountId}, completion);
}

int OVRoomUserController::sendOpenHostCommand(int action, const std::string& accountId,
                                              const OVCommandCompletion& completion) {
  MeetingAccess meeting = ControllerMeeting();
  if (!meeting) return -1;
  SendForwardedCommand(std::make_shared<HostCommandRequest>(meeting.record->getRoomId(),
                                                            std::vector<std::string>{accountId},
                                                            action, std::vector<uint64_t>()),
                       completion, meeting.service);
  return 0;
}

// Checks run in a fixed order: account (-3), meeting (-1), then host (-7), which needs the first
// two for its comparison.
int OVRoomUserController::sendHostOnlyCommand(int action, std::vector<std::string> members,
                                              const OVCommandCompletion& completion) {
  std::shared_ptr<AccountInfo> account = ControllerAccount();
  if (!account) return -3;
  MeetingAccess meeting = ControllerMeeting();
  if (!meeting) return -1;
  // Compares the ids as the record holds them now, so a host change not yet in the record is not
  // seen here.
  if (meeting.record->getHostAccountId() != account->getAccountId()) return -7;
  SendForwardedCommand(
      std::make_shared<HostCommandRequest>(meeting.record->getRoomId(), std::move(members), action,
                                           std::vector<uint64_t>()),
      completion, meeting.service);
  return 0;
}

}  // namespace ovroom
