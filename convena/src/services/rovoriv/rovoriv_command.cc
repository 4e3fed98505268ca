/*
 * Turns the JSON content of pushed commands into typed fields. CreateRovorivCommandProcesser picks
 * the processer for a control type, and its parse then fills it. The parsers here share one
 * pattern: stop if readContent fails, read their own members, then pass the same root to
 * parseBase. A member absent from the content leaves its field at the value it had. Live status is
 * the exception in needing more than the JSON, as it looks up members through the kit.
 */
#include "services/rovoriv/rovoriv_command.h"

#include <json/json.h>

#include "http/http_json.h"
#include "kit/kit_access.h"

namespace ovroom {

namespace {

using json_read::AsBool;
using json_read::AsInt32;
using json_read::AsInt64;
using json_read::AsText;
using json_read::AsUInt32;
using json_read::AsUInt64;
using json_read::Find;
using json_read::IfPresent;

}  // namespace

void RovorivWhiteboardProcesser::parse() {
  Json::Value root;
  if (!readContent(&root)) return;
  IfPresent(root, "sharerAvRoomUid", AsUInt64, &sharerAvRoomUid);
  IfPresent(root, "sharedAvRoomUid", AsUInt64, &sharedAvRoomUid);
  IfPresent(root, "operatorAvRoomUid", AsUInt64, &operatorAvRoomUid);
  IfPresent(root, "sharerImAccid", AsText, &sharerImAccid);
  parseBase(root);
}

void RovorivHandsUpProcesser::parse() {
  Json::Value root;
  if (!readContent(&root)) return;
  // The time sits one level down, inside the hands_up object; without that object handsUpTime is
  // left alone.
  if (const Json::Value* hands_up = Find(root, "hands_up"))
    IfPresent(*hands_up, "handsUpTime", AsInt64, &handsUpTime);
  parseBase(root);
}

void LiveStreamStatusProcesser::parse() {
  Json::Value root;
  if (!readContent(&root)) return;
  IfPresent(root, "state", AsInt32, &state);
  IfPresent(root, "task_id", AsText, &taskId);
  IfPresent(root, "title", AsText, &title);
  IfPresent(root, "password", AsText, &password);
  IfPresent(root, "live_chat_room_enable", AsBool, &liveChatRoomEnable);
  IfPresent(root, "liveChatRoomIndependent", AsBool, &liveChatRoomIndependent);
  IfPresent(root, "live_layout", AsInt32, &liveLayout);
  // Only these two states have their uids turned into account ids; for any other state
  // liveAccountIds is not touched.
  if (state == 2 || state == 3) {
    const std::shared_ptr<KitAccess> kit = GetKitAccess();
    // Without a meeting service no uid can be looked up, and parsing ends here with the fields
    // read so far.
    if (!kit->hasMeetingService()) return;
    const Json::Value* uids = Find(root, "live_av_room_uids");
    for (const Json::Value& element : json_read::ArrayOrEmpty(uids)) {
      std::string account_id;
      const std::optional<uint64_t> uid = AsUInt64(element);
      // The lookup uses the members known at this moment. A uid that is unreadable or unknown is
      // skipped, so three uids with one unknown give two account ids, and positions need not match
      // the server's list. Testing uid checks that a value was read, not that it is nonzero.
      if (uid && kit->findMemberAccountIdByUid(*uid, &account_id))
        liveAccountIds.push_back(account_id);
    }
  }
  IfPresent(root, "live_web_access_control_level", AsInt32, &liveWebAccessControlLevel);
  parseBase(root);
}

// Shared by the pushed invite and the invitation list reply, so a change here affects both.
void ReadInviteInfo(const Json::Value& object, InviteInfo* invite) {
  IfPresent(object, "inviteeId", AsText, &invite->inviteeId);
  // inviteType is taken only when the object also has inviterUid; otherwise it keeps its earlier
  // value even if the server sent one.
  if (Find(object, "inviterUid")) IfPresent(object, "inviteType", AsInt32, &invite->inviteType);
  IfPresent(object, "inviteeClientType", AsInt32, &invite->inviteeClientType);
  IfPresent(object, "sipHost", AsText, &invite->sipHost);
  IfPresent(object, "status", AsInt32, &invite->status);
}

void InviteProcesser::parse() {
  Json::Value root;
  if (!readContent(&root)) return;
  ReadInviteInfo(root, &invite);
  parseBase(root);
}

void PreRovorivStatusProcesser::parse() {
  Json::Value root;
  if (!readContent(&root)) return;
  const Json::Value* list = Find(root, "rovorivList");
  // A missing list, or one that is not an array, leaves rovorivList as it was, while an empty
  // array clears it.
  if (list && list->isArray()) {
    rovorivList.clear();
    for (const Json::Value& element : *list) {
      // A fresh item for each element keeps values from leaking from one meeting into the next
      // when a member is absent.
      RoomItem item;
      IfPresent(element, "rovorivUniqueId", AsUInt64, &item.rovorivUniqueId);
      IfPresent(element, "startTime", AsUInt64, &item.startTime);
      IfPresent(element, "endTime", AsUInt64, &item.endTime);
      IfPresent(element, "updateTime", AsUInt64, &item.updateTime);
      IfPresent(element, "rovorivId", AsText, &item.rovorivId);
      IfPresent(element, "subject", AsText, &item.subject);
      IfPresent(element, "password", AsText, &item.password);
      // attendeeAudioOff is nested in settings, so the inner object has to be found first.
      if (const Json::Value* settings = Find(element, "settings"))
        IfPresent(*settings, "attendeeAudioOff", AsBool, &item.settings.attendeeAudioOff);
      IfPresent(element, "status", AsUInt32, &item.status);
      rovorivList.push_back(std::move(item));
    }
  }
  parseBase(root);
}

// The caller owns the new processer and must handle null, which is the result for every type
// without a case, including kControlRovorivListChanged and kControlAccount.
std::unique_ptr<CommandProcesserBase> CreateRovorivCommandProcesser(InRoomControlType type) {
  switch (type) {
    // The four whiteboard commands share one content format, so the caller must tell them apart by
    // type.
    case kControlWhiteboardShareStarted:
    case kControlWhiteboardShareStopped:
    case kControlWhiteboardDrawGranted:
    case kControlWhiteboardDrawRevoked:
      return std::make_unique<RovorivWhiteboardProcesser>();
    case kControlMemberAudio:
      return std::make_unique<AudioProcesser>();
    case kControlMemberVideo:
      return std::make_unique<VideoProcesser>();
    case kControlFocusMember:
      return std::make_unique<FocusProcesser>();
    case kControlHostChanged:
      // A host change is read by the base processer alone, with no fields of its own.
      return std::make_unique<CommandProcesserBase>();
    case kControlNicknameChanged:
      return std::make_unique<NickChangedProcesser>();
    case kControlScreenSharing:
      return std::make_unique<ScreenSharingProcesser>();
    case kControlMemberRejoined:
      return std::make_unique<MemberRejoinProcesser>();
    case kControlRovorivStatus:
      return std::make_unique<RovorivStatusProcesser>();
    case kControlHandsUp:
      return std::make_unique<RovorivHandsUpProcesser>();
    case kControlLiveStatus:
      return std::make_unique<LiveStreamStatusProcesser>();
    case kControlInvite:
      return std::make_unique<InviteProcesser>();
    default:
      return nullptr;
  }
}

}  // namespace ovroom
