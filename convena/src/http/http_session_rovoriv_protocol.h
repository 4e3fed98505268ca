// The meeting REST calls: account, meeting, scheduled-meeting, configuration and chat-room
// requests with their replies. Requests are built by the kit's services and shared with the
// HTTP controller; replies are parsed on the transfer thread.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "http/http_session_protocol_base.h"
#include "http/http_session_records.h"
#include "services/kit_access.h"

#ifndef CONVENA_BUNDLE_ID
// The publisher name the configuration request sends; a build setting.
#define CONVENA_BUNDLE_ID "Orvale"
#endif

#ifndef CONVENA_DIGEST_SALT
// The 4-character salt the meeting server expects after the password and after the anonymous-join
// body; a build setting, so a deployment whose server uses another one can change it.
#define CONVENA_DIGEST_SALT "Wx8r"
#endif

namespace ovroom {

// CONVENA_DIGEST_SALT.
extern const char kRovorivDigestSalt[];
// Lower-case hex MD5 of `text` + salt, through the encryption wrapper.
std::string SaltedMd5Hex(const std::string& text);

// ---- Account (login, settings) ----

class LoginRequest : public HttpSessionRequestBase {
 public:
  LoginRequest(std::string appKey, std::string accountId, std::string accountToken);

 protected:
  std::string onGetPath() const override { return "account/login"; }
  void onGetHeaders(HttpHeaderMap& headers) const override;

 private:
  std::string appKey_;
  std::string accountId_;
  std::string accountToken_;
};

class LoginOVAccountRequest : public HttpSessionRequestBase {
 public:
  LoginOVAccountRequest(std::string appKey, std::string username, std::string password);

 protected:
  std::string onGetPath() const override { return "account/loginByUsernamePassword"; }
  void onGetHeaders(HttpHeaderMap& headers) const override;
  // "password" carries the salted digest, computed anew each time; the password never leaves.
  void onGetParams(Json::Value& params) const override;

 private:
  std::string appKey_;
  std::string username_;
  std::string password_;
};

class LoginSSORequest : public HttpSessionRequestBase {
 public:
  // The app key is kept but not sent.
  LoginSSORequest(std::string appKey, std::string ssoToken);

 protected:
  std::string onGetPath() const override { return "account/loginBySSOToken"; }
  void onGetParams(Json::Value& params) const override;

 private:
  std::string appKey_;
  std::string ssoToken_;
};

class AccountSettingsRequest : public HttpSessionRequestBase {
 protected:
  std::string onGetPath() const override { return "account/settings/get"; }
};

class SaveAccountSettingsRequest : public HttpSessionRequestBase {
 public:
  explicit SaveAccountSettingsRequest(Json::Value settings);

 protected:
  std::string onGetPath() const override { return "account/settings/save"; }
  void onGetParams(Json::Value& params) const override { params = settings_; }

 private:
  Json::Value settings_;
};

class LoginResponse : public HttpSessionResponseBase {
 public:
  void parseRet() override;
  // Empty unless a 200 reply was read.
  const std::shared_ptr<AccountInfo>& getAccountInfo() const { return accountInfo; }

  std::shared_ptr<AccountInfo> accountInfo;
};

class AccountSettingsResponse : public HttpSessionResponseBase {
 public:
  void parseRet() override;
  bool isBeautyEnabled() const { return beautyEnabled; }
  int getBeautyLevel() const { return beautyLevel; }

  bool beautyEnabled = false;
  int beautyLevel = 0;
};

// ---- Meetings (join, anonymous join, create, nickname) ----

class JoinRovorivRequest : public HttpSessionRequestBase {
 public:
  JoinRovorivRequest(std::string rovorivId, std::string nickName, std::string password,
                     std::string memberTag, bool audio, bool video);

 protected:
  std::string onGetPath() const override { return "rovoriv/joinInfo"; }
  void onGetParams(Json::Value& params) const override;

  std::string rovorivId_;
  std::string nickName_;
  std::string password_;
  std::string memberTag_;
  bool audio_;
  bool video_;
};

class AnonJoinRequest : public JoinRovorivRequest {
 public:
  AnonJoinRequest(std::string appKey, std::string appGroupName, std::string rovorivId,
                  std::string nickName, std::string password, bool audio, bool video,
                  std::string memberTag);

 protected:
  std::string onGetPath() const override { return "rovoriv/anonymousJoinInfo"; }
  // "authorization": the salted MD5 of exactly the body text that is sent.
  void onGetHeaders(HttpHeaderMap& headers) const override;
  void onGetParams(Json::Value& params) const override;

 private:
  std::string appKey_;
  std::string appGroupName_;
};

class CreateRovorivRequest : public HttpSessionRequestBase {
 public:
  CreateRovorivRequest(std::string rovorivId, std::string nickName, std::string memberTag,
                       bool audio, bool video, bool attendeeRecordOn, bool chatRoom,
                       std::vector<RoomSceneRole> roles, std::vector<RoomControl> controls,
                       std::string password, std::string extraData);

 protected:
  std::string onGetPath() const override { return "rovoriv/create"; }
  void onGetParams(Json::Value& params) const override;

 private:
  std::string rovorivId_;
  std::string nickName_;
  std::string memberTag_;
  std::string password_;
  bool audio_;
  bool video_;
  bool attendeeRecordOn_;
  bool chatRoom_;
  std::vector<RoomSceneRole> roles_;
  std::vector<RoomControl> controls_;
  std::string extraData_;
};

class ModifyNicknameRequest : public HttpSessionRequestBase {
 public:
  ModifyNicknameRequest(std::string nickName, std::string rovorivId);

 protected:
  std::string onGetPath() const override { return "rovoriv/member/modify"; }
  void onGetParams(Json::Value& params) const override;

 private:
  std::string rovorivId_;
  std::string nickName_;
};

class CreateRovorivResponse : public HttpSessionResponseBase {
 public:
  void parseRet() override;
  CreateRovorivData data;
};

class JoinRovorivResponse : public HttpSessionResponseBase {
 public:
  void parseRet() override;
  JoinRovorivData data;
};

// The anonymous join's temporary account and media-room fields live here; the same-named fields
// of `data` stay empty.
class AnonJoinResponse : public HttpSessionResponseBase {
 public:
  void parseRet() override;

  JoinRovorivData data;
  std::string appKey;
  std::string imAppKey;
  std::string lumrtcAppKey;
  std::string accountId;
  std::string accountToken;
  std::string imAccid;
  std::string imToken;
  std::string avRoomCheckSum;
  std::string avRoomCName;
  std::string avRoomCid;
  uint64_t avRoomUid = 0;
  uint64_t createTime = 0;
};

// ---- Scheduled meetings ----

class ScheduleRequest : public HttpSessionRequestBase {
 public:
  explicit ScheduleRequest(RoomItem item);

 protected:
  std::string onGetPath() const override { return "rovoriv/schedule/create"; }
  void onGetParams(Json::Value& params) const override;

 private:
  RoomItem item_;
};

class EditRoomRequest : public HttpSessionRequestBase {
 public:
  explicit EditRoomRequest(RoomItem item);

 protected:
  std::string onGetPath() const override { return "rovoriv/schedule/edit"; }
  // "live" only while the kit's live-streaming switch is on.
  void onGetParams(Json::Value& params) const override;

 private:
  RoomItem item_;
};

class CancelRoomRequest : public HttpSessionRequestBase {
 public:
  explicit CancelRoomRequest(uint64_t rovorivUniqueId);

 protected:
  std::string onGetPath() const override { return "rovoriv/schedule/cancel"; }
  void onGetParams(Json::Value& params) const override;

 private:
  uint64_t rovorivUniqueId_;
};

class ListRoomRequest : public HttpSessionRequestBase {
 public:
  // The six flags select the statuses 0 to 5.
  ListRoomRequest(int64_t minStartTime, int64_t maxStartTime, bool status0, bool status1,
                  bool status2, bool status3, bool status4, bool status5);

 protected:
  std::string onGetPath() const override { return "rovoriv/schedule/list"; }
  void onGetParams(Json::Value& params) const override;

 private:
  int64_t minStartTime_;
  int64_t maxStartTime_;
  bool statuses_[6];
};

class ScheduleResponse : public HttpSessionResponseBase {
 public:
  void parseRet() override;
  RoomItem item;
};

class ListRoomResponse : public HttpSessionResponseBase {
 public:
  void parseRet() override;
  std::map<uint64_t, RoomItem> rooms;  // by rovorivUniqueId; a later element wins
};

// ---- Configuration and chat room ----

class GlobalConfigRequest : public HttpSessionRequestBase {
 public:
  explicit GlobalConfigRequest(std::string appKey);

 protected:
  std::string onGetPath() const override { return "config/global"; }
  void onGetHeaders(HttpHeaderMap& headers) const override;
  void onGetParams(Json::Value& params) const override;

 private:
  std::string appKey_;
};

class GetChatroomInfoRequest : public HttpSessionRequestBase {
 public:
  explicit GetChatroomInfoRequest(uint64_t chatRoomId);

 protected:
  std::string onGetPath() const override { return "rovoriv/chatRoom/linkAddr"; }
  void onGetParams(Json::Value& params) const override;

 private:
  uint64_t chatRoomId_;
};

class GlobalConfigResponse : public HttpSessionResponseBase {
 public:
  void parseRet() override;

  uint32_t galleryPageSize = 0;
  uint32_t focusSwitchInterval = 0;
  bool beautyEnabled = false;
  bool liveEnabled = false;
  bool whiteboardEnabled = false;
  bool recordEnabled = false;
  bool chatroomEnabled = false;
  bool recordAudioEnabled = false;
  bool recordVideoEnabled = false;
  bool sipEnabled = false;
  int recordMode = 0;
};

class GetChatroomInfoResponse : public HttpSessionResponseBase {
 public:
  void parseRet() override;
  std::vector<std::string> chatRoomLinks;
};

}  // namespace ovroom
