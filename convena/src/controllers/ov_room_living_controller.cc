/*
 * Sends the host's start, update and stop of the live stream to the server as commands, and
 * answers queries about the stream from the meeting record. A command method wraps the host's
 * completion, takes the current meeting and hands a request to the channel. Its return value tells
 * only whether that was possible: -1 without a meeting, 0 once the request is handed over. The
 * server's verdict comes later through the completion, and the record is not changed here.
 */
#include "controllers/ov_room_living_controller.h"

#include <string>

#include "controllers/controller_support.h"
#include "http/reply_codes.h"
#include "kit/host_completion.h"
#include "kit/kit_lifetime.h"
#include "kit/kit_lock.h"
#include "manager/channel_controller.h"
#include "services/rovoriv/command_request.h"
#include "services/rovoriv/member_info.h"
#include "services/rovoriv_service.h"

namespace ovroom {

namespace {

// What a success reports as its code.
constexpr int kSuccessCode = -1;

// Turns the server's reply into the host's three values: kReplyOk gives (true, -1, ""), while a
// refusal with code 12 and a text gives (false, 12, text). The lambda holds its own copy of the
// completion because the reply can come after the caller has returned; an empty one is skipped.
template <typename Request>
void SendLiveCommand(const std::shared_ptr<Request>& request, const OVLiveCompletion& completion) {
  CommandChannel::GetInstance()->sendCommand<Request, CommandResponseBase>(
      request, [completion](const std::shared_ptr<Request>&,
                            const std::shared_ptr<CommandResponseBase>& reply) {
        if (!completion) return;
        if (reply->code == kReplyOk) {
          completion(true, kSuccessCode, std::string());
        } else {
          completion(false, reply->code, reply->msg);
        }
      });
}

}  // namespace

bool OVRoomLivingController::isLiving() {
  const KitEntry entry;
  OVRoomLiveInfo info;
  return getLiveInfo(info) == 0 && info.enabled;
}

// Without a meeting `info` stays as the caller passed it, so test the result before reading it.
int OVRoomLivingController::getLiveInfo(OVRoomLiveInfo& info) {
  const KitEntry entry;
  MeetingAccess meeting = ControllerMeeting();
  if (!meeting) return -1;
  info = meeting.record->getLiveInfo();
  return 0;
}

int OVRoomLivingController::startLive(const OVRoomLiveInfo& info,
                                      const OVLiveCompletion& hostCompletion) {
  const KitEntry entry;
  const OVLiveCompletion completion = GatedCompletion(hostCompletion);
  MeetingAccess meeting = ControllerMeeting();
  if (!meeting) return -1;
  LiveStartParams params;
  params.password = info.password;
  params.title = info.title;
  params.liveLayout = info.layout;
  params.liveChatRoomEnable = info.chatRoomEnabled;
  params.liveChatRoomIndependent = false;
  params.liveWebAccessControlLevel = info.webAccessControlLevel;
  params.liveAVRoomUids = rememberRequest(info, *meeting.service);
  SendLiveCommand(
      std::make_shared<LiveStartRequest>(meeting.record->getRoomId(), std::move(params)),
      completion);
  return 0;
}

// Only the layout, the chat room flag and the uids go into the request; a title or password in
// `info` is remembered but not sent.
int OVRoomLivingController::updateLive(const OVRoomLiveInfo& info,
                                       const OVLiveCompletion& hostCompletion) {
  const KitEntry entry;
  const OVLiveCompletion completion = GatedCompletion(hostCompletion);
  MeetingAccess meeting = ControllerMeeting();
  if (!meeting) return -1;
  std::vector<uint64_t> uids = rememberRequest(info, *meeting.service);
  SendLiveCommand(std::make_shared<LiveUpdateRequest>(meeting.record->getRoomId(), info.layout,
                                                      info.chatRoomEnabled, std::move(uids)),
                  completion);
  return 0;
}

int OVRoomLivingController::stopLive(const OVLiveCompletion& hostCompletion) {
  const KitEntry entry;
  const OVLiveCompletion completion = GatedCompletion(hostCompletion);
  MeetingAccess meeting = ControllerMeeting();
  if (!meeting) return -1;
  SendLiveCommand(std::make_shared<LiveStopRequest>(meeting.record->getRoomId()), completion);
  return 0;
}

std::vector<uint64_t> OVRoomLivingController::rememberRequest(const OVRoomLiveInfo& info,
                                                              RovorivService& service) {
  {
    // The lock covers only the copy, so mutex_ is not held during the member lookups below.
    std::lock_guard<KitMutex> hold(mutex_);
    liveInfo_ = info;
  }
  std::vector<uint64_t> uids;
  for (const std::string& accountId : info.liveAccountIds) {
    auto member = std::dynamic_pointer_cast<MemberInfo>(service.getMember(accountId));
    // An account that is not a member is left out without an error: three ids with one unknown
    // give two uids, in the host's order.
    if (member) uids.push_back(member->getAvRoomUid());
  }
  return uids;
}

}  // namespace ovroom
