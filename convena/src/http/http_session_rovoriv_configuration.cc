/*
 * Sends the configuration and chat room link queries and reads their replies. The global reply is
 * read in two passes over functionConfigs: first the on/off switches, then the recording details,
 * which can also come from the top level of ret.
 */
#include "http/http_session_rovoriv_configuration.h"

#include <optional>
#include <utility>

#include "http/http_json.h"

namespace ovroom {

namespace {

using json_read::Always;
using json_read::AsBool;
using json_read::AsInt32;
using json_read::AsText;
using json_read::AsUInt32;
using json_read::Find;
using json_read::IfPresent;

}  // namespace

GlobalConfigRequest::GlobalConfigRequest(std::string appKey) : appKey_(std::move(appKey)) {}

void GlobalConfigRequest::onGetHeaders(HttpHeaderMap& headers) const {
  headers["appKey"] = appKey_;
}

void GlobalConfigRequest::onGetParams(Json::Value& params) const {
  params["bundleId"] = CONVENA_BUNDLE_ID;
}

GetChatroomInfoRequest::GetChatroomInfoRequest(uint64_t chatRoomId) : chatRoomId_(chatRoomId) {}

void GetChatroomInfoRequest::onGetParams(Json::Value& params) const {
  // The cast selects the library's own 64-bit type, so the conversion to Json::Value is not
  // ambiguous where uint64_t is a different type.
  params["chatRoomId"] = Json::UInt64(chatRoomId_);
}

void GlobalConfigResponse::parseRet() {
  // Get yields a null value when "deviceConfig" is absent, so the page size then reads as 0.
  Always(json_read::Get(ret, "deviceConfig"), "galleryPageSize", AsUInt32, &galleryPageSize);
  Always(ret, "focusSwitchInterval", AsUInt32, &focusSwitchInterval);

  const Json::Value* functions = Find(ret, "functionConfigs");
  if (functions) {
    const std::pair<const char*, bool*> switches[] = {
        {"beauty", &beautyEnabled},         {"rovorivLive", &liveEnabled},
        {"whiteboard", &whiteboardEnabled}, {"rovorivRecord", &recordEnabled},
        {"chatroom", &chatroomEnabled},     {"sip", &sipEnabled}};
    for (const auto& entry : switches) {
      const Json::Value* function = Find(*functions, entry.first);
      const Json::Value* status = function ? Find(*function, "status") : nullptr;
      // A function without a status keeps its flag as it is.
      if (!status) continue;
      // Only the number 1 turns a flag on: status 1 gives true, while 0, 2, null or an object
      // gives false.
      const std::optional<int32_t> value = AsInt32(*status);
      *entry.second = value && *value == 1;
    }
  }

  const Json::Value* record = functions ? Find(*functions, "rovorivRecord") : nullptr;
  const Json::Value* config = record ? Find(*record, "config") : nullptr;
  // One source serves all three fields: once "config" exists, a field missing from it is not
  // looked up in ret.
  const Json::Value& source = config ? *config : ret;
  IfPresent(source, "rovorivRecordAudioEnable", AsBool, &recordAudioEnabled);
  IfPresent(source, "rovorivRecordVideoEnable", AsBool, &recordVideoEnabled);
  IfPresent(source, "rovorivRecordMode", AsInt32, &recordMode);
}

void GetChatroomInfoResponse::parseRet() {
  const Json::Value* links = Find(ret, "chatRoomLinks");
  if (!links || !links->isArray()) return;
  for (const Json::Value& link : *links) {
    // Numbers are taken in text form and a null element adds an empty string; an object or array
    // is skipped.
    if (auto text = AsText(link)) chatRoomLinks.push_back(*text);
  }
}

}  // namespace ovroom
