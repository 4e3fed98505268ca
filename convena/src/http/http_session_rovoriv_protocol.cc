/*
 * Builds the headers and JSON bodies of the account, meeting, scheduling, configuration and
 * chat-room calls, and reads their JSON replies into plain members. A request takes its inputs at
 * construction and writes them out in onGetHeaders and onGetParams; a response reads `ret`, which
 * has to be filled before parseRet runs. The helpers in the unnamed namespace hold the shapes that
 * several calls share, so a change there reaches more than one request or reply. EditRoomRequest
 * and ReadLiveMembers also consult the kit when they run, so their result depends on its state at
 * that moment as well as on their input.
 */
#include "http/http_session_rovoriv_protocol.h"

#include <utility>

#include "alog_stream.h"
#include "crypto/encrypt_impl.h"
#include "extension/string_util.h"
#include "http/http_json.h"

namespace ovroom {

// Goes into both the password digest of LoginOVAccountRequest and the authorization header of
// AnonJoinRequest, so a different value changes both at once.
const char kRovorivDigestSalt[] = CONVENA_DIGEST_SALT;

namespace {

using json_read::Always;
using json_read::AsBool;
using json_read::AsInt32;
using json_read::AsText;
using json_read::AsUInt32;
using json_read::AsUInt64;
using json_read::Find;
using json_read::IfPresent;

constexpr char kLogModule[] = "convena";
constexpr char kLogFile[] = "src/http/http_session_rovoriv_protocol";

// A flag the server takes as 1 (on) or 2 (off).
int OnOff(bool on) { return on ? 1 : 2; }

// Builds one object per role, in the order given. A role with roleType 3, maxCount 0 and no
// accounts becomes {"roleType":3,"accountIdRestrict":false}; with maxCount 2 and account "a" it
// also carries "maxCount":2 and "accountIds":["a"], and the restriction turns true. An empty
// vector gives an empty array, but both callers leave out the whole scene in that case.
Json::Value RoleTypesJson(const std::vector<RoomSceneRole>& roles) {
  Json::Value array(Json::arrayValue);
  for (const RoomSceneRole& role : roles) {
    Json::Value entry;
    entry["roleType"] = role.roleType;
    // Zero means no limit was set and is expressed by leaving the key out, not by sending 0.
    if (role.maxCount > 0) entry["maxCount"] = role.maxCount;
    if (!role.accountIds.empty()) {
      Json::Value ids(Json::arrayValue);
      for (const std::string& id : role.accountIds) ids.append(id);
      entry["accountIds"] = ids;
      // The restriction flag is derived from the list and has no field of its own in this code:
      // naming at least one account is what turns it on.
      entry["accountIdRestrict"] = true;
    } else {
      entry["accountIdRestrict"] = false;
    }
    array.append(entry);
  }
  return array;
}

// Null when there are no controls.
Json::Value ControlsJson(const std::vector<RoomControl>& controls) {
  if (controls.empty()) return Json::Value();
  Json::Value array(Json::arrayValue);
  for (const RoomControl& control : controls) {
    Json::Value entry;
    entry["attendeeOff"] = control.attendeeOff;
    // Any non-zero type is written as "video". ReadRoomItem does the reverse and turns "video"
    // into 1, so a type of 2 would come back as 1.
    entry["type"] = control.type != 0 ? "video" : "audio";
    array.append(entry);
  }
  return array;
}

// The schedule and edit form of a meeting, without "live".
Json::Value RoomItemJson(const RoomItem& item, bool with_unique_id) {
  Json::Value body;
  // Only an edit sends the unique id, to name the existing meeting; a schedule request leaves it
  // out.
  if (with_unique_id) body["rovorivUniqueId"] = Json::UInt64(item.rovorivUniqueId);
  body["rovorivId"] = item.rovorivId;
  body["subject"] = item.subject;
  body["startTime"] = Json::Int64(item.startTime);
  body["endTime"] = Json::Int64(item.endTime);
  body["password"] = item.password;
  body["extraData"] = item.extraData;
  Json::Value settings;
  settings["attendeeAudioOff"] = item.settings.attendeeAudioOff;
  settings["attendeeRecordOn"] = item.settings.attendeeRecordOn;
  // The scene code travels only together with role types. An item with a code but no roles sends
  // no scene at all.
  if (!item.settings.scene.roleTypes.empty()) {
    Json::Value scene;
    scene["code"] = item.settings.scene.code;
    scene["roleTypes"] = RoleTypesJson(item.settings.scene.roleTypes);
    settings["scene"] = scene;
  }
  // With no controls the key is still written, with a JSON null as its value, because ControlsJson
  // returns a null value and not an empty array.
  settings["controls"] = ControlsJson(item.settings.controls);
  body["settings"] = settings;
  return body;
}

// Selects which optional parts ReadRoomItem takes from a reply. kList adds attendeeRecordOn, the
// controls and the live web access level; kSchedule reads the scene with its roles instead. A
// field needed from both replies has to be read outside these branches.
enum class RoomItemReply { kSchedule, kList };

// Fills an item from one meeting object. Pass a freshly constructed item: controls are appended to
// whatever the item already holds, while the scene roles are cleared first. Both callers differ
// only in the reply kind and in where the object comes from, the whole `ret` or one list element.
void ReadRoomItem(const Json::Value& object, RoomItemReply reply, RoomItem* item) {
  IfPresent(object, "rovorivUniqueId", AsUInt64, &item->rovorivUniqueId);
  IfPresent(object, "rovorivId", AsText, &item->rovorivId);
  IfPresent(object, "subject", AsText, &item->subject);
  IfPresent(object, "password", AsText, &item->password);
  IfPresent(object, "extraData", AsText, &item->extraData);
  IfPresent(object, "startTime", AsUInt64, &item->startTime);
  IfPresent(object, "endTime", AsUInt64, &item->endTime);
  IfPresent(object, "createTime", AsUInt64, &item->createTime);
  IfPresent(object, "updateTime", AsUInt64, &item->updateTime);
  IfPresent(object, "status", AsUInt32, &item->status);

  if (const Json::Value* settings = Find(object, "settings")) {
    IfPresent(*settings, "attendeeAudioOff", AsBool, &item->settings.attendeeAudioOff);
    if (reply == RoomItemReply::kList) {
      IfPresent(*settings, "attendeeRecordOn", AsBool, &item->settings.attendeeRecordOn);
      const Json::Value* controls = Find(*settings, "controls");
      if (controls && controls->isArray()) {
        for (const Json::Value& element : *controls) {
          RoomControl control;
          IfPresent(element, "attendeeOff", AsInt32, &control.attendeeOff);
          if (const Json::Value* type = Find(element, "type")) {
            // The isString test comes first because jsoncpp's asString throws on arrays and
            // objects. A type other than "video" leaves the control with its initial type, and the
            // control is still added.
            if (type->isString() && type->asString() == "video") control.type = 1;
          }
          item->settings.controls.push_back(control);
        }
      }
    } else if (const Json::Value* scene = Find(*settings, "scene")) {
      IfPresent(*scene, "code", AsText, &item->settings.scene.code);
      // Cleared as soon as a scene object is found, so a scene without a roleTypes array ends with
      // no roles and not with earlier ones.
      item->settings.scene.roleTypes.clear();
      const Json::Value* roles = Find(*scene, "roleTypes");
      if (roles && roles->isArray()) {
        for (const Json::Value& element : *roles) {
          RoomSceneRole role;
          Always(element, "roleType", AsUInt32, &role.roleType);
          Always(element, "maxCount", AsUInt32, &role.maxCount);
          const Json::Value* ids = Find(element, "accountIds");
          if (ids && ids->isArray()) {
            for (const Json::Value& id : *ids) {
              // An id that does not convert to text is skipped without dropping the role, so
              // accountIds can be shorter than the array in the reply.
              if (auto text = AsText(id)) role.accountIds.push_back(*text);
            }
          }
          item->settings.scene.roleTypes.push_back(std::move(role));
        }
      }
    }
  }

  if (const Json::Value* live = Find(object, "live")) {
    IfPresent(*live, "enable", AsBool, &item->liveEnable);
    IfPresent(*live, "liveUrl", AsText, &item->liveUrl);
    if (reply == RoomItemReply::kList)
      IfPresent(*live, "liveWebAccessControlLevel", AsInt32, &item->liveWebAccessControlLevel);
  }
}

// The account ids of the members behind the live uids, in array order; unknown uids are
// skipped, and nothing is found while the kit has no meeting service.
void ReadLiveMembers(const Json::Value& uids, std::vector<std::string>* account_ids) {
  // Iterating a Json::Value that is not an array would either yield nothing or walk an object's
  // members, so other shapes are turned away here.
  if (!uids.isArray()) return;
  // The shared pointer keeps the kit access object alive for the whole loop. The lookups run on
  // whichever thread parses the reply, so they have to be callable from there.
  const std::shared_ptr<KitAccess> kit = GetKitAccess();
  if (!kit->hasMeetingService()) return;
  for (const Json::Value& element : uids) {
    const std::optional<uint64_t> uid = AsUInt64(element);
    std::string account_id;
    // The uid is tested before it is dereferenced, so an element that does not convert never
    // reaches the lookup. With uids 11, 12 and 13 where 12 is unknown, the result holds the
    // accounts of 11 and 13; positions in the output therefore do not match positions in the uid
    // array.
    if (uid && kit->findMemberAccountIdByUid(*uid, &account_id)) account_ids->push_back(account_id);
  }
}

// Reads the live block of a join reply and leaves `data` untouched when there is none. The
// signed-in join asks for the title and the anonymous join does not. Live uids are resolved to
// accounts once, during this call; members who become known later are not added to liveAccountIds.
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
  if (with_title) IfPresent(*live, "title", AsText, &data->liveTitle);
  IfPresent(*live, "liveLayout", AsUInt32, &data->liveLayout);
  if (const Json::Value* uids = Find(*live, "liveAVRoomUids"))
    ReadLiveMembers(*uids, &data->liveAccountIds);
}

// Shared by the create reply and both join replies. The join replies can pass their data because
// JoinRovorivData derives from CreateRovorivData.
void ReadWhiteboard(const Json::Value& ret, CreateRovorivData* data) {
  IfPresent(ret, "wbKey", AsText, &data->wbKey);
  IfPresent(ret, "wbAccid", AsText, &data->wbAccid);
  IfPresent(ret, "wbToken", AsText, &data->wbToken);
}

}  // namespace

// Hashes the text with the salt appended after it, then writes the binary digest as hex. MD5
// yields 16 bytes, so a successful result has 32 characters, and an empty string means the hash
// could not be made. The order of text and salt is part of the result: putting the salt first
// would give a different digest.
std::string SaltedMd5Hex(const std::string& text) {
  obase::Encrypt_Impl encrypt;
  std::string digest;
  if (!encrypt.SetMethod(obase::ENCRYPT_HASH_MD5) ||
      !encrypt.Encrypt(text + kRovorivDigestSalt, digest))
    return std::string();
  return obase::BinaryToHexString(digest);
}

// ---- Account ----

LoginRequest::LoginRequest(std::string appKey, std::string accountId, std::string accountToken)
    : appKey_(std::move(appKey)),
      accountId_(std::move(accountId)),
      accountToken_(std::move(accountToken)) {}

void LoginRequest::onGetHeaders(HttpHeaderMap& headers) const {
  headers["appKey"] = appKey_;
  headers["accountId"] = accountId_;
  headers["accountToken"] = accountToken_;
}

LoginOVAccountRequest::LoginOVAccountRequest(std::string appKey, std::string username,
                                             std::string password)
    : appKey_(std::move(appKey)), username_(std::move(username)), password_(std::move(password)) {}

void LoginOVAccountRequest::onGetHeaders(HttpHeaderMap& headers) const {
  headers["appKey"] = appKey_;
}

void LoginOVAccountRequest::onGetParams(Json::Value& params) const {
  params["username"] = username_;
  // The password member keeps the text as entered; only the digest is put into the body.
  params["password"] = SaltedMd5Hex(password_);
}

LoginSSORequest::LoginSSORequest(std::string appKey, std::string ssoToken)
    : appKey_(std::move(appKey)), ssoToken_(std::move(ssoToken)) {}

void LoginSSORequest::onGetParams(Json::Value& params) const { params["ssoToken"] = ssoToken_; }

SaveAccountSettingsRequest::SaveAccountSettingsRequest(Json::Value settings)
    : settings_(std::move(settings)) {}

void LoginResponse::parseRet() {
  // A new object is made on every parse, before any field is read. After parseRet accountInfo is
  // therefore never null, even if the reply held no fields, and holders of an earlier pointer keep
  // their own unchanged copy.
  accountInfo = std::make_shared<AccountInfo>();
  AccountInfo& account = *accountInfo;
  IfPresent(ret, "accountId", AsText, &account.accountId);
  IfPresent(ret, "accountToken", AsText, &account.accountToken);
  IfPresent(ret, "appKey", AsText, &account.appKey);
  IfPresent(ret, "imAppKey", AsText, &account.imAppKey);
  IfPresent(ret, "lumrtcAppKey", AsText, &account.lumrtcAppKey);
  IfPresent(ret, "imAccid", AsText, &account.imAccid);
  IfPresent(ret, "imToken", AsText, &account.imToken);
  IfPresent(ret, "personalRovorivId", AsText, &account.personalRovorivId);
  IfPresent(ret, "shortId", AsText, &account.shortId);
  IfPresent(ret, "nickname", AsText, &account.nickname);
  IfPresent(ret, "mobile", AsText, &account.mobile);
}

void AccountSettingsResponse::parseRet() {
  const Json::Value* settings = Find(ret, "settings");
  const Json::Value* beauty = settings ? Find(*settings, "beauty") : nullptr;
  // Without settings.beauty in the reply, both beauty members keep the values they had before the
  // parse.
  if (!beauty) return;
  IfPresent(*beauty, "enable", AsBool, &beautyEnabled);
  IfPresent(*beauty, "level", AsUInt32, &beautyLevel);
}

// ---- Meetings ----

JoinRovorivRequest::JoinRovorivRequest(std::string rovorivId, std::string nickName,
                                       std::string password, std::string memberTag, bool audio,
                                       bool video)
    : rovorivId_(std::move(rovorivId)),
      nickName_(std::move(nickName)),
      password_(std::move(password)),
      memberTag_(std::move(memberTag)),
      audio_(audio),
      video_(video) {}

// Adds keys to `params` without resetting it. AnonJoinRequest relies on this, since it puts its
// own keys in first and then calls this method.
void JoinRovorivRequest::onGetParams(Json::Value& params) const {
  params["rovorivId"] = rovorivId_;
  params["nickName"] = nickName_;
  // Off is sent as 2, not 0: audio on with video off gives "audio":1 and "video":2.
  params["audio"] = OnOff(audio_);
  params["video"] = OnOff(video_);
  params["password"] = password_;
  params["memberTag"] = memberTag_;
}

// memberTag comes last here but before audio and video in the base constructor. The four base
// strings share one type, so a mix-up in their order would still compile.
AnonJoinRequest::AnonJoinRequest(std::string appKey, std::string appGroupName,
                                 std::string rovorivId, std::string nickName, std::string password,
                                 bool audio, bool video, std::string memberTag)
    : JoinRovorivRequest(std::move(rovorivId), std::move(nickName), std::move(password),
                         std::move(memberTag), audio, video),
      appKey_(std::move(appKey)),
      appGroupName_(std::move(appGroupName)) {}

// Rebuilds the body parameters through getParams and signs their compact text. This matches the
// body only while both come from the same parameters and the same JSON writer, so neither the
// formatting nor a key may change on one side alone. onGetParams depends only on members set at
// construction, which lets it be run twice with the same result.
void AnonJoinRequest::onGetHeaders(HttpHeaderMap& headers) const {
  Json::Value params;
  getParams(params);
  headers["authorization"] = SaltedMd5Hex(WriteCompactJson(params));
}

// Unlike the login requests, this one carries the app key in the body, where the authorization
// digest covers it. Empty values are left out entirely. The order of insertion does not affect the
// signed text, because jsoncpp keeps object members sorted by key.
void AnonJoinRequest::onGetParams(Json::Value& params) const {
  if (!appKey_.empty()) params["appKey"] = appKey_;
  if (!appGroupName_.empty()) params["appGroupName"] = appGroupName_;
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
  // Three flag encodings meet in this body: audio and video use 1 or 2, chatRoom and setPassword
  // use 1 or 0, and attendeeRecordOn is a JSON boolean. They are not interchangeable.
  params["chatRoom"] = chatRoom_ ? 1 : 0;
  params["password"] = password_;
  // Derived from the password, so the two keys cannot disagree: an empty password gives 0, any
  // other gives 1.
  params["setPassword"] = password_.empty() ? 0 : 1;
  params["memberTag"] = memberTag_;
  params["extraData"] = extraData_;
  Json::Value settings;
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

void CreateRovorivResponse::parseRet() {
  // The reply holds credentials such as wbToken and avRoomCheckSum, so it is passed through
  // MaskCredentials before it is written to the log. Any further logging of `ret` needs the same
  // step.
  ALogStream().Init(kLogModule, kLogFile, __LINE__, nullptr, ALOG_LEVEL_INFO)
      << "Create rovoriv reply: " << WriteStyledJson(MaskCredentials(ret)) << ALOGEnd();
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
  IfPresent(ret, "chatRoomId", AsUInt64, &data.chatRoomId);
  IfPresent(ret, "attendeeRecordOn", AsBool, &data.attendeeRecordOn);
  ReadWhiteboard(ret, &data);
}

void JoinRovorivResponse::parseRet() {
  IfPresent(ret, "rovorivId", AsText, &data.rovorivId);
  IfPresent(ret, "shortId", AsText, &data.shortId);
  Always(ret, "lumrtcAppKey", AsText, &data.lumrtcAppKey);
  Always(ret, "avRoomCid", AsText, &data.avRoomCid);
  Always(ret, "avRoomCName", AsText, &data.avRoomCName);
  Always(ret, "avRoomCheckSum", AsText, &data.avRoomCheckSum);
  Always(ret, "avRoomUid", AsUInt64, &data.avRoomUid);
  Always(ret, "createTime", AsUInt64, &data.createTime);
  Always(ret, "duration", AsUInt64, &data.duration);
  Always(ret, "audioAllMute", AsUInt32, &data.audioAllMute);
  Always(ret, "sipCid", AsText, &data.sipCid);
  Always(ret, "rovorivUniqueId", AsText, &data.rovorivUniqueId);
  // Stored in joinAttendeeRecordOn, not in the inherited attendeeRecordOn that the create reply
  // fills. Code handling both replies has to read a different member for each.
  Always(ret, "attendeeRecordOn", AsBool, &data.joinAttendeeRecordOn);
  IfPresent(ret, "chatRoomId", AsUInt64, &data.chatRoomId);
  ReadWhiteboard(ret, &data);
  ReadLive(ret, /*with_title=*/true, &data);
}

// Splits the reply in two: account, token and media-room values go to this object's own members,
// while ids, duration, mute state, chat room, whiteboard and live go to `data`. Code shared with
// JoinRovorivResponse must take createTime and the avRoom values from here.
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
  Always(ret, "chatRoomId", AsUInt64, &data.chatRoomId);
  Always(ret, "sipCid", AsText, &data.sipCid);
  Always(ret, "attendeeRecordOn", AsBool, &data.joinAttendeeRecordOn);
  ReadWhiteboard(ret, &data);
  ReadLive(ret, /*with_title=*/false, &data);
}

// ---- Scheduled meetings ----

ScheduleRequest::ScheduleRequest(RoomItem item) : item_(std::move(item)) {}

void ScheduleRequest::onGetParams(Json::Value& params) const {
  // This assignment replaces the whole of `params`, so "live" has to be added after it.
  params = RoomItemJson(item_, /*with_unique_id=*/false);
  // When live is off the block is left out, not sent with enable false.
  if (item_.liveEnable) {
    Json::Value live;
    live["enable"] = true;
    live["liveWebAccessControlLevel"] = item_.liveWebAccessControlLevel;
    params["live"] = live;
  }
}

EditRoomRequest::EditRoomRequest(RoomItem item) : item_(std::move(item)) {}

void EditRoomRequest::onGetParams(Json::Value& params) const {
  params = RoomItemJson(item_, /*with_unique_id=*/true);
  // An edit differs from a schedule here: while the kit has live enabled the block is sent even
  // for a meeting without live, as {"enable":false}, so an edit can state that live is off. The
  // access level is added only when live is on. The kit is asked each time the body is built, not
  // at construction.
  if (GetKitAccess()->isLiveEnabled()) {
    Json::Value live;
    live["enable"] = item_.liveEnable;
    if (item_.liveEnable) live["liveWebAccessControlLevel"] = item_.liveWebAccessControlLevel;
    params["live"] = live;
  }
}

CancelRoomRequest::CancelRoomRequest(uint64_t rovorivUniqueId)
    : rovorivUniqueId_(rovorivUniqueId) {}

void CancelRoomRequest::onGetParams(Json::Value& params) const {
  params["rovorivUniqueId"] = Json::UInt64(rovorivUniqueId_);
}

ListRoomRequest::ListRoomRequest(int64_t minStartTime, int64_t maxStartTime, bool status0,
                                 bool status1, bool status2, bool status3, bool status4,
                                 bool status5)
    : minStartTime_(minStartTime), maxStartTime_(maxStartTime), statuses_{status0, status1,
                                                                          status2, status3,
                                                                          status4, status5} {}

void ListRoomRequest::onGetParams(Json::Value& params) const {
  // Zero stands for an open end of the time range and is expressed by leaving the key out.
  if (minStartTime_ != 0) params["minStartTime"] = Json::Int64(minStartTime_);
  if (maxStartTime_ != 0) params["maxStartTime"] = Json::Int64(maxStartTime_);
  Json::Value statuses;  // null when none is selected
  // The index into statuses_ is itself the status number sent, so the order of the constructor's
  // flags matters: setting only status1 and status3 gives [1,3]. The first append turns the null
  // value into an array.
  for (int status = 0; status < 6; ++status) {
    if (statuses_[status]) statuses.append(status);
  }
  params["statusList"] = statuses;
}

void ScheduleResponse::parseRet() { ReadRoomItem(ret, RoomItemReply::kSchedule, &item); }

void ListRoomResponse::parseRet() {
  const Json::Value* list = Find(ret, "rovorivList");
  // A reply without a list array leaves `rooms` as it was.
  if (!list || !list->isArray()) return;
  for (const Json::Value& element : *list) {
    // Constructed anew for each element, so neither controls nor fields missing from one meeting
    // carry over from the one before.
    RoomItem room;
    ReadRoomItem(element, RoomItemReply::kList, &room);
    // std::move is only a cast; the contents move in the assignment, after the id has been read as
    // the key. If two elements share an id, the later one replaces the earlier.
    rooms[room.rovorivUniqueId] = std::move(room);
  }
}

// ---- Configuration and chat room ----

GlobalConfigRequest::GlobalConfigRequest(std::string appKey) : appKey_(std::move(appKey)) {}

void GlobalConfigRequest::onGetHeaders(HttpHeaderMap& headers) const {
  headers["appKey"] = appKey_;
}

void GlobalConfigRequest::onGetParams(Json::Value& params) const {
  params["bundleId"] = CONVENA_BUNDLE_ID;
}

GetChatroomInfoRequest::GetChatroomInfoRequest(uint64_t chatRoomId) : chatRoomId_(chatRoomId) {}

void GetChatroomInfoRequest::onGetParams(Json::Value& params) const {
  params["chatRoomId"] = Json::UInt64(chatRoomId_);
}

// Collects values from three levels of the reply: the page size under deviceConfig, the focus
// interval at the top, and the switches under functionConfigs. The recording options have two
// possible places, settled at the end.
void GlobalConfigResponse::parseRet() {
  Always(json_read::Get(ret, "deviceConfig"), "galleryPageSize", AsUInt32, &galleryPageSize);
  Always(ret, "focusSwitchInterval", AsUInt32, &focusSwitchInterval);

  const Json::Value* functions = Find(ret, "functionConfigs");
  if (functions) {
    // Pairs each function name in the reply with the member it controls. A new switch needs only
    // another row here, plus its member.
    const std::pair<const char*, bool*> switches[] = {
        {"beauty", &beautyEnabled},         {"rovorivLive", &liveEnabled},
        {"whiteboard", &whiteboardEnabled}, {"rovorivRecord", &recordEnabled},
        {"chatroom", &chatroomEnabled},     {"sip", &sipEnabled}};
    for (const auto& entry : switches) {
      const Json::Value* function = Find(*functions, entry.first);
      const Json::Value* status = function ? Find(*function, "status") : nullptr;
      // A function without a status keeps its earlier value. Once a status exists it decides the
      // switch: 1 turns it on, while 0, 2 or a value that is not a number turns it off.
      if (!status) continue;
      const std::optional<int32_t> value = AsInt32(*status);
      *entry.second = value && *value == 1;
    }
  }

  const Json::Value* record = functions ? Find(*functions, "rovorivRecord") : nullptr;
  const Json::Value* config = record ? Find(*record, "config") : nullptr;
  // The recording options come from functionConfigs.rovorivRecord.config if that exists, otherwise
  // from the top level. The choice is made once for all three, so an option missing from config is
  // not looked up at the top level.
  const Json::Value& source = config ? *config : ret;
  IfPresent(source, "rovorivRecordAudioEnable", AsBool, &recordAudioEnabled);
  IfPresent(source, "rovorivRecordVideoEnable", AsBool, &recordVideoEnabled);
  IfPresent(source, "rovorivRecordMode", AsInt32, &recordMode);
}

void GetChatroomInfoResponse::parseRet() {
  const Json::Value* links = Find(ret, "chatRoomLinks");
  if (!links || !links->isArray()) return;
  for (const Json::Value& link : *links) {
    // Links are appended in reply order, and an entry that does not convert to text is skipped.
    if (auto text = AsText(link)) chatRoomLinks.push_back(*text);
  }
}

}  // namespace ovroom
