// The SDK's static entry points, each handed to the one session.
#include <json/json.h>

#include <random>

#include "session.h"
#include "vok/vok_sdk.h"
#include "vok/vok_standin_control.h"

namespace vok {

using internal::Session;

SDKConfig::SDKConfig() = default;
SDKConfig::~SDKConfig() = default;

void SDKConfig::SetCustomClientType(int client_type) { custom_client_type_ = client_type; }

bool Client::Init(const std::string&, const std::string& app_data_dir, const std::string&,
                  const SDKConfig& config) {
  return Session::Get().Init(app_data_dir, config);
}

void Client::SetDefaultServer(const std::string& url) { Session::Get().SetDefaultServer(url); }

// Ends requests under way without calling their completions and joins the SDK's threads; Login is
// then refused until the next Init.
void Client::Cleanup2(const std::string&) { Session::Get().Cleanup(); }

void Client::RegKickoutCb(const KickoutCallback& cb, const std::string&) {
  Session::Get().SetKickoutCallback(cb);
}

void Client::RegReloginCb(const LoginCallback& cb, const std::string&) {
  Session::Get().SetReloginCallback(cb);
}

void Client::RegDisconnectCb(const DisconnectCallback& cb, const std::string&) {
  Session::Get().SetDisconnectCallback(cb);
}

void Client::RegMultispotLoginCb(const MultiSpotLoginCallback& cb, const std::string&) {
  Session::Get().SetMultispotCallback(cb);
}

int Client::GetLoginState(const std::string&) { return Session::Get().LoginState(); }

// False means refused at once, as when already logged in or not initialised. True only means
// started: success shows as three calls of `cb`, a refusal by the server as one at step 1.
bool Client::Login(const std::string& app_key, const std::string& account,
                   const std::string& password, const LoginCallback& cb, const std::string&) {
  return Session::Get().Login(app_key, account, password, cb);
}

// A call from another thread waits for a receiver still running, whereas one made inside the
// receiver must not, or it would wait for itself.
void Client::Logout(int, const LogoutCallback& cb, const std::string&) {
  Session::Get().Logout(cb);
}

void PassThroughProxy::SendHttpRequest(const std::string&, const std::string& path, int,
                                       const std::string& headers, const std::string& body,
                                       const SendHttpRequestCallback& cb, const std::string&) {
  Session::Get().SendHttpRequest(path, headers, body, cb);
}

void PassThroughProxy::RegReceivedHttpMsgCb(const ReceivedHttpMsgCallback& cb, const std::string&) {
  Session::Get().SetReceiver(cb);
}

// Progress is not passed on, so `cb` is the caller's only report.
bool DEPO::UploadResource2(const std::string& file_path, const std::string& tag,
                           const UploadCallback& cb, const ProgressCallback&, const std::string&) {
  return Session::Get().Upload(file_path, tag, cb);
}

bool DEPO::DownloadResource(const std::string& url, const DownloadCallback& cb,
                            const ProgressCallback&, const std::string&) {
  return Session::Get().Download(url, cb);
}

// Builds a version 4 UUID from 122 random bits: the version digit is fixed at 4 and the fourth
// group's top two bits at binary 10.
std::string Tool::GetUuid() {
  // One generator per thread, seeded on its first call, so concurrent callers share no state and
  // need no lock.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  const uint64_t high = generator();
  const uint64_t low = generator();
  char text[37];
  // With high 0x0123456789abcdef and low 0xfedcba9876543210 this gives
  // 01234567-89ab-4def-bedc-ba9876543210: the c of high makes way for the 4, and fedc is masked to
  // 3edc, then becomes bedc.
  std::snprintf(text, sizeof(text), "%08x-%04x-4%03x-%04x-%012llx",
                static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xffff),
                static_cast<unsigned>(high & 0x0fff),
                static_cast<unsigned>(0x8000 | ((low >> 48) & 0x3fff)),
                static_cast<unsigned long long>(low & 0xffffffffffffULL));
  return text;
}

void PluginIn::ChatRoomRequestEnterAsync(int64_t room_id, const ChatRoomRequestEnterCallback& cb,
                                         const std::string&) {
  Session::Get().RequestChatRoomEnter(room_id, cb);
}

IMBotRobot::IMBotRobot() = default;
IMBotRobot::~IMBotRobot() = default;

// jsoncpp keeps object members sorted by key, so the text does not follow the order of the
// assignments: create_timetag comes before icon. Unset fields are written too.
std::string IMBotRobot::ToJsonString() const {
  Json::Value record(Json::objectValue);
  record["accid"] = accid;
  record["name"] = name;
  record["icon"] = icon;
  record["intro"] = intro;
  record["robot_id"] = robot_id;
  record["create_timetag"] = Json::Int64(create_timetag);
  record["update_timetag"] = Json::Int64(update_timetag);
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, record);
}

namespace standin {

void InjectPush(const std::string& sender, const std::string& body) {
  Session::Get().DeliverPush(sender, body);
}

void InjectKickout(int client_type, int reason) {
  Session::Get().DeliverKickout(client_type, reason);
}

void InjectDisconnect() { Session::Get().DeliverDisconnect(); }

void InjectRelogin(int res_code, int login_step) {
  Session::Get().DeliverRelogin(res_code, login_step);
}

void RefuseNextLogin(int res_code) { Session::Get().RefuseNextLogin(res_code); }

void SetLocalSession(bool local) { Session::Get().SetLocalSession(local); }

// While held, a logout leaves the state logged in and its callback waiting; releasing the hold
// lets it finish.
void HoldLogout(bool hold) { Session::Get().HoldLogout(hold); }

// Held steps let a poll bring pushes before the last step registers a receiver.
void HoldLoginSteps(bool hold) { Session::Get().HoldLoginSteps(hold); }

void HoldPollRetries(bool hold) { Session::Get().HoldPollRetries(hold); }

std::string EndpointForTesting() { return Session::Get().Endpoint(); }

}  // namespace standin

}  // namespace vok
