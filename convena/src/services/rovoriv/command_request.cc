/*
 * Turns each meeting command into the texts that are sent: a path, a header object and a JSON
 * body. The base class builds the path and the headers, while getBody hands over to the onGetBody
 * of the concrete request. Each body starts from MeetingBody, so it carries the meeting id, and
 * the request then adds its own keys. The headers and the host command's user id are read from the
 * kit at the time of the call, not at construction.
 */
#include "services/rovoriv/command_request.h"

#include "extension/device_id.h"
#include "kit/kit_access.h"

namespace ovroom {

namespace {

std::string Styled(const Json::Value& value) { return value.toStyledString(); }

// Arrays go into a body only when they hold something.
template <typename T>
void SetArrayIfAny(Json::Value& body, const char* key, const std::vector<T>& items) {
  // The key is left out rather than sent as [], so an empty list looks the same to the server as
  // one that was not given.
  if (items.empty()) return;
  Json::Value array(Json::arrayValue);
  for (const T& item : items) {
    if constexpr (std::is_same<T, uint64_t>::value) {
      // The cast names jsoncpp's own 64-bit type, which keeps the overload unambiguous where
      // uint64_t is a different integer type.
      array.append(Json::Value::UInt64(item));
    } else {
      array.append(item);
    }
  }
  body[key] = array;
}

Json::Value MeetingBody(const std::string& rovorivId) {
  Json::Value body(Json::objectValue);
  body["rovorivId"] = rovorivId;
  return body;
}

}  // namespace

std::string CommandRequestBase::getPath() {
  // An empty path_ means not built yet; for the info request the result is /v1/sdk/rovoriv/info.
  if (path_.empty()) path_ = "/" + getVersion() + getPathConstant();
  return path_;
}

std::string CommandRequestBase::getHeaders() {
  Json::Value headers;  // null unless there is a pair
  for (const auto& [name, value] : getHeaderMap()) headers[name] = value;
  return Styled(headers);
}

int CommandRequestBase::getLogLevel() { return GetKitAccess()->getOptions().httpLogLevel; }

std::string CommandRequestBase::getUrl() {
  return getHost() + "/" + getPathPrefix() + "/" + getPath();
}

std::map<std::string, std::string> CommandRequestBase::getHeaderMap() {
  std::map<std::string, std::string> headers;
  const std::shared_ptr<KitAccess> kit = GetKitAccess();
  if (kit->getLoginState() != kLoginStateLoggedIn) return headers;
  // One snapshot serves the three account headers, so key, id and token belong to the same account
  // object. It can be null in spite of the login check, and the values are then empty texts.
  const std::shared_ptr<const AccountInfo> account = kit->getAccountInfo();
  headers["clientType"] = "4";
  headers["rovorivSdkVersion"] = "1.9.0";
  headers["appKey"] = account ? account->getAppKey() : std::string();
  headers["accountId"] = account ? account->getAccountId() : std::string();
  headers["accountToken"] = account ? account->getAccountToken() : std::string();
  headers["deviceId"] = obase::GetDeviceId();
  return headers;
}

std::string FinishRequest::onGetBody() { return Styled(MeetingBody(rovorivId_)); }

std::string GetInfoRequest::onGetBody() {
  Json::Value body = MeetingBody(rovorivId_);
  // A negative uid was widened with its sign, so -1 goes out as 18446744073709551615.
  if (avRoomUid_ != 0) body["avRoomUid"] = Json::Value::UInt64(avRoomUid_);
  return Styled(body);
}

std::string HostCommandRequest::onGetBody() {
  Json::Value body = MeetingBody(rovorivId_);
  const std::shared_ptr<const AccountInfo> account = GetKitAccess()->getAccountInfo();
  // Without an account the key is missing, unlike the headers, which then carry empty texts.
  if (account) body["userId"] = account->getAccountId();
  SetArrayIfAny(body, "members", members_);
  body["action"] = action_;
  SetArrayIfAny(body, "avRoomUids", avRoomUids_);
  return Styled(body);
}

std::string InviteListRequest::onGetBody() { return Styled(MeetingBody(rovorivId_)); }

std::string InviteRequest::onGetBody() {
  Json::Value body = MeetingBody(rovorivId_);
  body["inviteeId"] = inviteeId_;
  body["inviteType"] = inviteType_;
  body["inviteeClientType"] = inviteeClientType_;
  body["sipHost"] = sipHost_;
  return Styled(body);
}

std::string LiveStartRequest::onGetBody() {
  Json::Value body = MeetingBody(rovorivId_);
  body["password"] = params_.password;
  body["title"] = params_.title;
  body["liveLayout"] = params_.liveLayout;
  body["liveChatRoomEnable"] = params_.liveChatRoomEnable;
  body["liveChatRoomIndependent"] = params_.liveChatRoomIndependent;
  body["liveWebAccessControlLevel"] = params_.liveWebAccessControlLevel;
  SetArrayIfAny(body, "liveAVRoomUids", params_.liveAVRoomUids);
  return Styled(body);
}

std::string LiveStopRequest::onGetBody() { return Styled(MeetingBody(rovorivId_)); }

std::string LiveUpdateRequest::onGetBody() {
  Json::Value body = MeetingBody(rovorivId_);
  body["liveLayout"] = liveLayout_;
  body["liveChatRoomEnable"] = liveChatRoomEnable_;
  SetArrayIfAny(body, "liveAVRoomUids", liveAVRoomUids_);
  return Styled(body);
}

std::string MemberCommandRequest::onGetBody() {
  Json::Value body = MeetingBody(rovorivId_);
  body["action"] = action_;
  SetArrayIfAny(body, "avRoomUids", avRoomUids_);
  return Styled(body);
}

}  // namespace ovroom
