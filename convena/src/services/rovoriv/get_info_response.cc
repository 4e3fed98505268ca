/*
 * Turns the parsed result of a meeting information reply into member objects and into updates of
 * the live meeting record. parseMembers has to run before parseRovoriv on the same reply, because
 * the members it collects in memberList are what maps live stream uids to account ids.
 * parseRovoriv gathers what it needs from the kit and from those members first, then changes the
 * record inside a single update call. Without the meeting service that update ends early, and the
 * live, whiteboard and share fields keep their values.
 */
#include "services/rovoriv/get_info_response.h"

#include <json/json.h>

#include <cstdlib>

#include "http/http_json.h"
#include "kit/kit_access.h"
#include "kit_log.h"
#include "services/rovoriv/member_info.h"
#include "services/rovoriv/rovoriv_info.h"

namespace ovroom {

namespace {

using json_read::Always;
using json_read::AsBool;
using json_read::AsInt32;
using json_read::AsInt64;
using json_read::AsText;
using json_read::AsUInt32;
using json_read::AsUInt64;
using json_read::Find;
using json_read::Get;
using json_read::IfPresent;

constexpr int kNetworkQualityUnknown = 2;
constexpr int kHandsUpTypeRaise = 1;
constexpr int kRoomTypeWithEndTime = 3;
constexpr int kShareModeWhiteboard = 2;

// The first element of the array `key` as text; empty when there is none.
std::string FirstText(const Json::Value& object, const char* key) {
  const Json::Value* array = Find(object, key);
  if (!array || !array->isArray() || array->empty()) return std::string();
  return AsText((*array)[0]).value_or(std::string());
}

// Builds one member in two steps: the constructor takes the basic values, and the update below
// fills in the fields it has no parameter for. Network quality is not read from the reply, so both
// quality arguments start as unknown.
std::shared_ptr<MemberInfo> ReadMember(const Json::Value& element) {
  int status = 0;
  unsigned client_type = 0, screen_sharing = 0, video = 0, audio = 0;
  uint64_t uid = 0;
  std::string nick_name, account_id;
  Always(element, "status", AsInt32, &status);
  Always(element, "clientType", AsUInt32, &client_type);
  Always(element, "screenSharing", AsUInt32, &screen_sharing);
  Always(element, "video", AsUInt32, &video);
  Always(element, "audio", AsUInt32, &audio);
  Always(element, "avRoomUid", AsUInt64, &uid);
  Always(element, "nickName", AsText, &nick_name);
  Always(element, "accountId", AsText, &account_id);
  auto member = std::make_shared<MemberInfo>(account_id, nick_name, uid, static_cast<int>(audio),
                                             static_cast<int>(video), screen_sharing != 0,
                                             static_cast<int>(client_type), status,
                                             kNetworkQualityUnknown, kNetworkQualityUnknown);
  member->update([&](MemberFields& fields) {
    const Json::Value* hands_ups = Find(element, "handsUps");
    for (const Json::Value& hand : json_read::ArrayOrEmpty(hands_ups)) {
      int type = 0;
      Always(hand, "handsUpType", AsInt32, &type);
      // Entries of other types are passed over. If several raise entries are present, each
      // overwrites the one before, so the last one counts.
      if (type != kHandsUpTypeRaise) continue;
      int hand_status = 0;
      Always(hand, "status", AsInt32, &hand_status);
      // Folds the server's status into two values: 1 stays 1, and anything else, such as 0 or 3,
      // becomes 2.
      fields.handsUp.status = hand_status == 1 ? 1 : 2;
      Always(hand, "handsUpTime", AsInt64, &fields.handsUp.time);
    }
    IfPresent(element, "roleType", AsUInt32, &fields.roleType);
    if (const Json::Value* interact = Find(element, "whiteBoardInteract")) {
      // Exactly 1 switches interaction on and any other number switches it off. A missing or
      // unreadable value leaves the member's default.
      if (auto value = AsUInt32(*interact)) fields.whiteBoardInteract = *value == 1;
    }
    IfPresent(element, "memberTag", AsText, &fields.memberTag);
  });
  return member;
}

// The media controls of "settings": an element without a known "type" keeps the kind before it.
void ReadControls(const Json::Value& controls, RovorivFields& fields) {
  // Lives outside the loop so that the kind carries over: after an "audio" element, one with an
  // unknown type still changes the audio flags. Elements ahead of the first known type are
  // skipped, as -1 selects neither pair.
  int kind = -1;
  for (const Json::Value& control : json_read::ArrayOrEmpty(&controls)) {
    const std::string type = AsText(json_read::Get(control, "type")).value_or(std::string());
    if (type == "audio") kind = 0;
    if (type == "video") kind = 1;
    if (kind < 0) continue;
    bool& all_mute = kind == 0 ? fields.audioAllMute : fields.videoAllMute;
    bool& allow_self_on = kind == 0 ? fields.allowSelfAudioOn : fields.allowSelfVideoOn;
    if (const Json::Value* state = Find(control, "state")) {
      // State 1 mutes all; any other readable number, such as 0 or 2, lifts the mute.
      if (auto value = AsInt32(*state)) all_mute = *value == 1;
    }
    IfPresent(control, "allowSelfOn", AsBool, &allow_self_on);
  }
}

}  // namespace

void GetInfoResponse::parseMembers(std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members) {
  const Json::Value* list = Find(parsedRet(), "members");
  // A reply without the list leaves the caller's vector as it was, whereas an empty list clears
  // it.
  if (!list) {
    KIT_LOG(ALOG_LEVEL_ERROR) << "Failed to get member list, response body: "
                              << MaskedBodyForLog(WriteCompactJson(parsedRet())) << ALOGEnd();
    return;
  }
  members.clear();
  for (const Json::Value& element : json_read::ArrayOrEmpty(list)) {
    std::shared_ptr<MemberInfo> member = ReadMember(element);
    members.push_back(member);
    // Both lists share the same object, so a later update of a member shows in either.
    // parseRovoriv reads its uid and account id pairs from this one.
    memberList.push_back(member);
  }
}

void GetInfoResponse::parseRovoriv(const std::shared_ptr<IOVRoomInfo>& room) {
  auto record = std::dynamic_pointer_cast<RovorivInfo>(room);
  const Json::Value* meeting = record ? Find(parsedRet(), "rovoriv") : nullptr;
  // A room of another class, or a reply without a meeting object, leaves the record untouched.
  if (!meeting || !meeting->isObject()) return;
  const Json::Value& m = *meeting;
  const std::shared_ptr<KitAccess> kit = GetKitAccess();
  const bool has_meeting_service = kit->hasMeetingService();
  // The uid mapping of this reply's own members, read before the record is locked, and only when
  // the live record names uids.
  const Json::Value* live_uids = Find(Get(m, "live"), "liveAVRoomUids");
  std::vector<std::pair<uint64_t, std::string>> reply_members;
  for (const auto& member : memberList) {
    // Nothing is collected when there are no live uids to map, so the members are not read
    // needlessly.
    if (!live_uids || live_uids->empty()) break;
    if (auto info = std::dynamic_pointer_cast<MemberInfo>(member))
      reply_members.emplace_back(info->getAvRoomUid(), info->getAccountId());
  }
  const std::string whiteboard_text = FirstText(m, "whiteboardAvRoomUid");
  // Text that does not start with a number gives 0, the same as no text, and "12ab" gives 12.
  const int64_t whiteboard_uid =
      whiteboard_text.empty() ? 0 : std::strtoll(whiteboard_text.c_str(), nullptr, 10);
  std::string whiteboard_sharer;
  // The test of the service comes first, so without it the kit is not asked for the member at all.
  const bool whiteboard_sharer_known =
      has_meeting_service &&
      kit->findMemberAccountIdByUid(static_cast<uint64_t>(whiteboard_uid), &whiteboard_sharer);

  record->update([&](RovorivFields& fields) {
    // Assigned without a condition: a reply naming no sharer empties the account id, which is how
    // the end of a share reaches the record.
    fields.screenSharerAccountId = FirstText(m, "screenSharersAccountId");
    IfPresent(m, "shortId", AsText, &fields.shortId);
    Always(m, "hostAccountId", AsText, &fields.hostAccountId);
    Always(m, "focusAccountId", AsText, &fields.focusAccountId);
    Always(m, "audioAllMute", AsBool, &fields.audioAllMute);
    Always(m, "joinControlType", AsUInt32, &fields.joinControlType);
    IfPresent(m, "rovorivUniqueId", AsText, &fields.rovorivUniqueId);
    IfPresent(m, "subject", AsText, &fields.subject);
    IfPresent(m, "password", AsText, &fields.password);
    IfPresent(m, "sipCid", AsText, &fields.sipCid);
    IfPresent(m, "startTime", AsUInt64, &fields.startTime);
    IfPresent(m, "type", AsInt32, &fields.type);
    // Tests the stored type, so the line that reads "type" has to stay ahead of this one.
    if (fields.type == kRoomTypeWithEndTime) IfPresent(m, "endTime", AsUInt64, &fields.endTime);
    if (const Json::Value* settings = Find(m, "settings")) {
      IfPresent(*settings, "allowSelfAudioOn", AsBool, &fields.allowSelfAudioOn);
      const Json::Value* record_on = Find(*settings, "attendeeRecordOn");
      // An explicit null counts as absent and leaves the recording flag alone.
      if (record_on && !record_on->isNull())
        IfPresent(*settings, "attendeeRecordOn", AsBool, &fields.attendeeRecordOn);
      // Read after the single flags, so an audio control in this list overrides "audioAllMute" and
      // "allowSelfAudioOn" from the same reply.
      if (const Json::Value* controls = Find(*settings, "controls"))
        ReadControls(*controls, fields);
    }
    // This leaves the whole update, so the share mode and "extraData" below are skipped as well. A
    // field that must be set without the meeting service belongs above this line.
    if (!has_meeting_service) return;  // the uid mappings below need the meeting's members
    const Json::Value* live = Find(m, "live");
    // Only the presence of "enable" is tested, not its value.
    if (live && Find(*live, "enable")) {
      OVRoomLiveInfo copy = fields.liveInfo;
      const Json::Value* uids = Find(*live, "liveAVRoomUids");
      const Json::Value* state = Find(*live, "state");
      const Json::Value* level = Find(*live, "liveWebAccessControlLevel");
      if (state) IfPresent(*live, "state", AsInt32, &copy.state);
      if (level)
        IfPresent(*live, "liveWebAccessControlLevel", AsInt32, &copy.webAccessControlLevel);
      if (uids) {
        // The list is rebuilt in the order of the reply's uids, and a uid with no matching member
        // is dropped. Uids 7, 9, 8 with members 8 as "b" and 7 as "a" give "a", "b". An empty
        // array therefore clears the list.
        copy.liveAccountIds.clear();
        for (const Json::Value& element : json_read::ArrayOrEmpty(uids)) {
          const std::optional<uint64_t> uid = AsUInt64(element);
          for (const auto& [member_uid, account_id] : reply_members) {
            if (uid && *uid == member_uid) {
              copy.liveAccountIds.push_back(account_id);
              break;
            }
          }
        }
      }
      // With "enable" alone nothing was changed in the copy, so the record's live information is
      // not written.
      if (uids || state || level) fields.liveInfo = copy;
    }
    fields.whiteboardSharerUid = whiteboard_uid;
    if (whiteboard_sharer_known) fields.whiteboardSharerAccountId = whiteboard_sharer;
    IfPresent(m, "shareMode", AsInt32, &fields.shareMode);
    // Derived from the stored mode, so it must follow the line above: mode 2 gives true, any other
    // mode false.
    fields.whiteboardSharing = fields.shareMode == kShareModeWhiteboard;
    fields.whiteboardOwnerImAccid = FirstText(m, "whiteboardOwnerImAccid");
    IfPresent(m, "extraData", AsText, &fields.extraData);
  });
}

}  // namespace ovroom
