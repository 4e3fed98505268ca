/*
 * Builds the bodies of the join, anonymous join, create and rename calls and reads the meeting
 * data out of their replies. The anonymous join extends the plain join's body and signs it, so its
 * header hook depends on its own params hook. The reply readers share helpers for whiteboard and
 * live data. They read some fields with Always, where an absent member resets the field to empty,
 * 0 or false, and others with IfPresent, where it keeps the value already there.
 */
#include "http/http_session_rovoriv_meetings.h"

#include <memory>
#include <optional>
#include <utility>

#include "http/http_json.h"
#include "http/http_session_rovoriv_common.h"
#include "kit/kit_access.h"
#include "kit_log.h"

namespace ovroom {

namespace {

using json_read::Always;
using json_read::AsBool;
using json_read::AsText;
using json_read::AsUInt32;
using json_read::AsUInt64;
using json_read::Find;
using json_read::IfPresent;

// A flag the server takes as 1 (on) or 2 (off).
int OnOff(bool on) { return on ? 1 : 2; }

// The account ids of the members behind the live uids, in array order; unknown uids are
// skipped, and nothing is found while the kit has no meeting service.
void ReadLiveMembers(const Json::Value& uids, std::vector<std::string>* account_ids) {
  // A value that is not an array leaves the list untouched.
  if (!uids.isArray()) return;
  const std::shared_ptr<KitAccess> kit = GetKitAccess();
  if (!kit->hasMeetingService()) return;
  for (const Json::Value& element : uids) {
    const std::optional<uint64_t> uid = AsUInt64(element);
    std::string account_id;
    // Skipped uids leave no gap, so positions in the list need not match the array: if the second
    // of three uids is unknown, the third member lands at index 1.
    if (uid && kit->findMemberAccountIdByUid(*uid, &account_id)) account_ids->push_back(account_id);
  }
}

// Reads the "live" object of a join reply. Each field is read only if present, because some
// defaults are not zero: without "liveLayout" the layout stays 1, and without "liveChatRoomEnable"
// the flag stays true.
void ReadLive(const Json::Value& ret, bool with_title, JoinRovorivData* data) {
  const Json::Value* live = Find(ret, "live");
  if (!live) return;
  IfPresent(*live, "enable", AsBool, &data->liveEnable);
  IfPresent(*live, "liveUrl", AsText, &data->liveUrl);
  IfPresent(*live, "pushUrl", AsText, &data->pushUrl);
  IfPresent(*live, "password", AsText, &data->livePassword);
  IfPresent(*live, "liveChatRoomEnable", AsBool, &data->liveChatRoomEnable);
  IfPresent(*live, "liveChatRoomIndependent", AsBool, &data->liveChatRoomIndependent);
  IfPresent(*live, "state", AsUInt32, &data->liveState);
  IfPresent(*live, "taskId", AsText, &data->taskId);
  // The anonymous join passes false, so its liveTitle keeps its value even when the reply has a
  // title.
  if (with_title) IfPresent(*live, "title", AsText, &data->liveTitle);
  IfPresent(*live, "liveLayout", AsUInt32, &data->liveLayout);
  if (const Json::Value* uids = Find(*live, "liveAVRoomUids"))
    ReadLiveMembers(*uids, &data->liveAccountIds);
}

// Shared by the create and both join replies; absent members leave the whiteboard fields as they
// are.
void ReadWhiteboard(const Json::Value& ret, CreateRovorivData* data) {
  IfPresent(ret, "wbKey", AsText, &data->wbKey);
  IfPresent(ret, "wbAccid", AsText, &data->wbAccid);
  IfPresent(ret, "wbToken", AsText, &data->wbToken);
}

}  // namespace

JoinRovorivRequest::JoinRovorivRequest(std::string rovorivId, std::string nickName,
                                       std::string password, std::string memberTag, bool audio,
                                       bool video)
    : rovorivId_(std::move(rovorivId)),
      nickName_(std::move(nickName)),
      password_(std::move(password)),
      memberTag_(std::move(memberTag)),
      audio_(audio),
      video_(video) {}

// Every member is sent, an empty password or tag included. The anonymous join calls this for its
// own body too, so a member added here also enters the text it signs.
void JoinRovorivRequest::onGetParams(Json::Value& params) const {
  params["rovorivId"] = rovorivId_;
  params["nickName"] = nickName_;
  params["audio"] = OnOff(audio_);
  params["video"] = OnOff(video_);
  params["password"] = password_;
  params["memberTag"] = memberTag_;
}

AnonJoinRequest::AnonJoinRequest(std::string appKey, std::string appGroupName,
                                 std::string rovorivId, std::string nickName, std::string password,
                                 bool audio, bool video, std::string memberTag)
    : JoinRovorivRequest(std::move(rovorivId), std::move(nickName), std::move(password),
                         std::move(memberTag), audio, video),
      appKey_(std::move(appKey)),
      appGroupName_(std::move(appGroupName)) {}

// Signs the body: the params are built anew, written compact and digested with the salt. The
// digest matches only if the body sent is the same text, so onGetParams must give the same result
// on each call and the sender must use the same writer. The order of insertion does not matter,
// since the writer sorts the keys.
void AnonJoinRequest::onGetHeaders(HttpHeaderMap& headers) const {
  Json::Value params;
  getParams(params);
  headers["authorization"] = SaltedMd5Hex(WriteCompactJson(params));
}

void AnonJoinRequest::onGetParams(Json::Value& params) const {
  // An empty app key or group name is left out altogether, and so is absent from the signed text
  // as well.
  if (!appKey_.empty()) params["appKey"] = appKey_;
  if (!appGroupName_.empty()) params["appGroupName"] = appGroupName_;
  // The qualified name calls the base version directly; a plain onGetParams call would dispatch
  // back here and recurse without end.
  JoinRovorivRequest::onGetParams(params);
}

CreateRovorivRequest::CreateRovorivRequest(std::string rovorivId, std::string nickName,
                                           std::string memberTag, bool audio, bool video,
                                           bool attendeeRecordOn, bool chatRoom,
                                           std::vector<RoomSceneRole> roles,
                                           std::vector<RoomControl> controls, std::string password,
                                           std::string extraData)
    : rovorivId_(std::move(rovorivId)),
      nickName_(std::move(nickName)),
      memberTag_(std::move(memberTag)),
      password_(std::move(password)),
      audio_(audio),
      video_(video),
      attendeeRecordOn_(attendeeRecordOn),
      chatRoom_(chatRoom),
      roles_(std::move(roles)),
      controls_(std::move(controls)),
      extraData_(std::move(extraData)) {}

void CreateRovorivRequest::onGetParams(Json::Value& params) const {
  params["rovorivId"] = rovorivId_;
  params["nickName"] = nickName_;
  params["audio"] = OnOff(audio_);
  params["video"] = OnOff(video_);
  // Unlike audio and video, which use 1 and 2, this flag is sent as 1 or 0.
  params["chatRoom"] = chatRoom_ ? 1 : 0;
  params["password"] = password_;
  // Derived from the password, so the two members agree: "abc" sends 1, an empty password sends 0
  // beside the empty text.
  params["setPassword"] = password_.empty() ? 0 : 1;
  params["memberTag"] = memberTag_;
  params["extraData"] = extraData_;
  Json::Value settings;
  // Without roles the "scene" member is left out, whereas "controls" below is present even when
  // there are none, as null.
  if (!roles_.empty()) {
    Json::Value scene;
    scene["roleTypes"] = RoleTypesJson(roles_);
    settings["scene"] = scene;
  }
  settings["attendeeRecordOn"] = attendeeRecordOn_;
  settings["controls"] = ControlsJson(controls_);
  params["settings"] = settings;
}

ModifyNicknameRequest::ModifyNicknameRequest(std::string nickName, std::string rovorivId)
    : rovorivId_(std::move(rovorivId)), nickName_(std::move(nickName)) {}

void ModifyNicknameRequest::onGetParams(Json::Value& params) const {
  params["rovorivId"] = rovorivId_;
  params["nickName"] = nickName_;
}

// Copies the created meeting out of ret. Masking works on a copy made for the log, so the reads
// below still get the real avRoomCheckSum and wbToken.
void CreateRovorivResponse::parseRet() {
  KIT_LOG(ALOG_LEVEL_INFO) << "Create rovoriv reply: " << WriteStyledJson(MaskCredentials(ret))
                           << ALOGEnd();
  Always(ret, "rovorivId", AsText, &data.rovorivId);
  Always(ret, "lumrtcAppKey", AsText, &data.lumrtcAppKey);
  Always(ret, "avRoomCid", AsText, &data.avRoomCid);
  Always(ret, "avRoomUid", AsUInt64, &data.avRoomUid);
  Always(ret, "avRoomCName", AsText, &data.avRoomCName);
  Always(ret, "avRoomCheckSum", AsText, &data.avRoomCheckSum);
  Always(ret, "createTime", AsUInt64, &data.createTime);
  Always(ret, "nickName", AsText, &data.nickName);
  Always(ret, "sipCid", AsText, &data.sipCid);
  Always(ret, "shortId", AsText, &data.shortId);
  Always(ret, "rovorivUniqueId", AsText, &data.rovorivUniqueId);
  // Absent, this and the next flag keep their values, unlike the fields above, which go back to
  // empty or 0.
  IfPresent(ret, "chatRoomId", AsUInt64, &data.chatRoomId);
  IfPresent(ret, "attendeeRecordOn", AsBool, &data.attendeeRecordOn);
  ReadWhiteboard(ret, &data);
}

void JoinRovorivResponse::parseRet() {
  // The two ids keep what data already holds when the reply omits them.
  IfPresent(ret, "rovorivId", AsText, &data.rovorivId);
  IfPresent(ret, "shortId", AsText, &data.shortId);
  Always(ret, "lumrtcAppKey", AsText, &data.lumrtcAppKey);
  Always(ret, "avRoomCid", AsText, &data.avRoomCid);
  Always(ret, "avRoomCName", AsText, &data.avRoomCName);
  Always(ret, "avRoomCheckSum", AsText, &data.avRoomCheckSum);
  Always(ret, "avRoomUid", AsUInt64, &data.avRoomUid);
  Always(ret, "createTime", AsUInt64, &data.createTime);
  Always(ret, "duration", AsUInt64, &data.duration);
  // Read as unsigned, then cast to the int field by Always.
  Always(ret, "audioAllMute", AsUInt32, &data.audioAllMute);
  Always(ret, "sipCid", AsText, &data.sipCid);
  Always(ret, "rovorivUniqueId", AsText, &data.rovorivUniqueId);
  // Goes to the join's own flag; the attendeeRecordOn inherited from the created-meeting fields is
  // not touched here.
  Always(ret, "attendeeRecordOn", AsBool, &data.joinAttendeeRecordOn);
  IfPresent(ret, "chatRoomId", AsUInt64, &data.chatRoomId);
  ReadWhiteboard(ret, &data);
  ReadLive(ret, /*with_title=*/true, &data);
}

// Splits the reply in two: the account, its tokens, the avRoom values and createTime go to the
// response's own members, the rest into data. The fields of the same name inside data, such as
// avRoomCid, avRoomUid and lumrtcAppKey, are not filled here, so a caller must take them from the
// response.
void AnonJoinResponse::parseRet() {
  IfPresent(ret, "rovorivId", AsText, &data.rovorivId);
  IfPresent(ret, "shortId", AsText, &data.shortId);
  Always(ret, "appKey", AsText, &appKey);
  Always(ret, "imAppKey", AsText, &imAppKey);
  Always(ret, "lumrtcAppKey", AsText, &lumrtcAppKey);
  Always(ret, "accountId", AsText, &accountId);
  Always(ret, "accountToken", AsText, &accountToken);
  Always(ret, "imAccid", AsText, &imAccid);
  Always(ret, "imToken", AsText, &imToken);
  Always(ret, "avRoomCid", AsText, &avRoomCid);
  Always(ret, "avRoomUid", AsUInt64, &avRoomUid);
  Always(ret, "avRoomCName", AsText, &avRoomCName);
  Always(ret, "avRoomCheckSum", AsText, &avRoomCheckSum);
  Always(ret, "createTime", AsUInt64, &createTime);
  Always(ret, "duration", AsUInt64, &data.duration);
  Always(ret, "audioAllMute", AsUInt32, &data.audioAllMute);
  // An absent id resets the field to 0 here, while the plain join keeps the earlier value.
  Always(ret, "chatRoomId", AsUInt64, &data.chatRoomId);
  Always(ret, "sipCid", AsText, &data.sipCid);
  Always(ret, "attendeeRecordOn", AsBool, &data.joinAttendeeRecordOn);
  ReadWhiteboard(ret, &data);
  ReadLive(ret, /*with_title=*/false, &data);
}

}  // namespace ovroom
