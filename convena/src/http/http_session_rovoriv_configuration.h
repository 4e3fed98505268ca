// The meeting REST configuration calls: the global configuration and the chat room's link
// addresses, with their replies. Requests are built by the kit's services and shared with the
// HTTP controller; replies are parsed on the transfer thread.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "http/http_session_protocol_base.h"

#ifndef CONVENA_BUNDLE_ID
// The publisher name the configuration request sends; a build setting.
#define CONVENA_BUNDLE_ID "Orvale"
#endif

namespace ovroom {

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
