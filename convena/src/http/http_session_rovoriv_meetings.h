// The meeting REST meeting calls: join, anonymous join, create and nickname change, with their
// replies. Requests are built by the kit's services and shared with the HTTP controller; replies
// are parsed on the transfer thread.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "http/http_session_protocol_base.h"
#include "http/http_session_records.h"

namespace ovroom {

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

}  // namespace ovroom
