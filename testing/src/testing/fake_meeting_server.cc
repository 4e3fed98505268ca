#include "testing/fake_meeting_server.h"

#include <cstdio>
#include <utility>

namespace ov_testing {

namespace {

const char kAccountRet[] =
    R"({"accountId":"fake-account","accountToken":"fake-token","appKey":"fake-app",)"
    R"("imAppKey":"fake-im-app","lumrtcAppKey":"fake-rtc-app","imAccid":"fake-im-account",)"
    R"("imToken":"fake-im-token","personalRovorivId":"1000000001","shortId":"100001",)"
    R"("nickname":"Fake User","mobile":"13800000000"})";

#define FAKE_MEETING_FIELDS                                                                   \
  R"("rovorivId":"1000000001","rovorivUniqueId":"500","shortId":"100001",)"                   \
  R"("lumrtcAppKey":"fake-rtc-app","avRoomCName":"channel-500","avRoomCheckSum":"fake-sum",)" \
  R"("avRoomCid":"500","avRoomUid":42,"createTime":1700000000000,"sipCid":"sip-500",)"        \
  R"("chatRoomId":7000,"wbKey":"fake-wb-key","wbAccid":"fake-wb-account",)"                   \
  R"("wbToken":"fake-wb-token")"

const char kJoinRet[] =
    "{" FAKE_MEETING_FIELDS R"(,"duration":0,"audioAllMute":0,"attendeeRecordOn":false,)"
    R"("live":{"enable":false,"liveChatRoomEnable":true,"liveLayout":1}})";

const char kAnonJoinRet[] =
    "{" FAKE_MEETING_FIELDS R"(,"duration":0,"audioAllMute":0,"attendeeRecordOn":false,)"
    R"("appKey":"fake-app","imAppKey":"fake-im-app",)"
    R"("accountId":"fake-guest","accountToken":"fake-guest-token",)"
    R"("imAccid":"fake-guest-im","imToken":"fake-guest-im-token"})";

const char kCreateRet[] =
    "{" FAKE_MEETING_FIELDS R"(,"nickName":"Fake User","attendeeRecordOn":false})";

#undef FAKE_MEETING_FIELDS

const char kRoomItem[] =
    R"({"rovorivUniqueId":500,"rovorivId":"1000000001","subject":"Fake meeting",)"
    R"("password":"","extraData":"","startTime":1700000000000,"endTime":1700003600000,)"
    R"("createTime":1699990000000,"updateTime":1699990000000,"status":1,)"
    R"("settings":{"attendeeAudioOff":false,"attendeeRecordOn":false,"controls":[],)"
    R"("scene":{"code":"","roleTypes":[]}},"live":{"enable":false,"liveUrl":"",)"
    R"("liveWebAccessControlLevel":0}})";

const char kGlobalConfigRet[] =
    R"({"deviceConfig":{"galleryPageSize":16},"focusSwitchInterval":5,"functionConfigs":{)"
    R"("beauty":{"status":1},"rovorivLive":{"status":1},"whiteboard":{"status":1},)"
    R"("rovorivRecord":{"status":1,"config":{"rovorivRecordAudioEnable":true,)"
    R"("rovorivRecordVideoEnable":true,"rovorivRecordMode":0}},"chatroom":{"status":1},)"
    R"("sip":{"status":0}}})";

const std::map<std::string, std::string>& CannedRets() {
  static const auto* const rets = new std::map<std::string, std::string>{
      {"account/login", kAccountRet},
      {"account/loginByUsernamePassword", kAccountRet},
      {"account/loginBySSOToken", kAccountRet},
      {"account/settings/get", R"({"settings":{"beauty":{"enable":false,"level":0}}})"},
      {"account/settings/save", "{}"},
      {"rovoriv/joinInfo", kJoinRet},
      {"rovoriv/anonymousJoinInfo", kAnonJoinRet},
      {"rovoriv/create", kCreateRet},
      {"rovoriv/member/modify", "{}"},
      {"rovoriv/schedule/create", kRoomItem},
      {"rovoriv/schedule/edit", "{}"},
      {"rovoriv/schedule/cancel", "{}"},
      {"rovoriv/schedule/list", std::string(R"({"rovorivList":[)") + kRoomItem + "]}"},
      {"config/global", kGlobalConfigRet},
      {"rovoriv/chatRoom/linkAddr", R"({"chatRoomLinks":["127.0.0.1:1"]})"},
  };
  return *rets;
}

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof(escape), "\\u%04x", c);
          quoted += escape;
        } else {
          quoted += static_cast<char>(c);
        }
    }
  }
  return quoted + "\"";
}

}  // namespace

FakeMeetingServer::FakeMeetingServer(bool tls) : server_(LoopbackHttpServer::Options{tls, false}) {
  server_.HandleDefault([this](const RecordedHttpRequest& request) { return Answer(request); });
}

std::string FakeMeetingServer::BaseUrl() const { return server_.BaseUrl() + "/"; }

const std::string& FakeMeetingServer::CaFile() { return TestCertificates::Get().ca_file; }

const std::vector<std::string>& FakeMeetingServer::KnownPaths() {
  static const auto* const paths = [] {
    auto* list = new std::vector<std::string>;
    for (const auto& entry : CannedRets()) list->push_back(entry.first);
    return list;
  }();
  return *paths;
}

FakeMeetingReply FakeMeetingServer::CannedReply(const std::string& rest_path) {
  FakeMeetingReply reply;
  auto found = CannedRets().find(rest_path);
  if (found != CannedRets().end()) reply.ret_json = found->second;
  return reply;
}

void FakeMeetingServer::SetReply(const std::string& rest_path, FakeMeetingReply reply) {
  SetHandler(rest_path, [reply](const RecordedHttpRequest&) { return reply; });
}

void FakeMeetingServer::SetHandler(const std::string& rest_path, FakeMeetingHandler handler) {
  std::lock_guard<std::mutex> hold(mutex_);
  handlers_[rest_path] = std::move(handler);
}

void FakeMeetingServer::ResetReplies() {
  std::lock_guard<std::mutex> hold(mutex_);
  handlers_.clear();
}

std::vector<RecordedHttpRequest> FakeMeetingServer::Requests() { return server_.Requests(); }

std::vector<RecordedHttpRequest> FakeMeetingServer::RequestsFor(const std::string& rest_path) {
  std::vector<RecordedHttpRequest> matching;
  for (const RecordedHttpRequest& request : server_.Requests()) {
    if (request.path == kPathPrefix + rest_path) matching.push_back(request);
  }
  return matching;
}

bool FakeMeetingServer::WaitForRequests(size_t count, int timeout_ms) {
  return server_.WaitForRequests(count, timeout_ms);
}

std::string FakeMeetingServer::EnvelopeText(const FakeMeetingReply& reply) {
  std::string text =
      "{\"code\":" + std::to_string(reply.code) + ",\"msg\":" + JsonString(reply.msg);
  if (!reply.ret_json.empty()) text += ",\"ret\":" + reply.ret_json;
  return text + "}";
}

ScriptedHttpReply FakeMeetingServer::Answer(const RecordedHttpRequest& request) {
  const std::string prefix = kPathPrefix;
  FakeMeetingHandler handler;
  std::string rest_path;
  if (request.path.compare(0, prefix.size(), prefix) == 0) {
    rest_path = request.path.substr(prefix.size());
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = handlers_.find(rest_path);
    if (found != handlers_.end()) handler = found->second;
  }
  FakeMeetingReply reply;
  if (handler) {
    reply = handler(request);
  } else if (!rest_path.empty() && CannedRets().count(rest_path)) {
    reply = CannedReply(rest_path);
  } else {
    ScriptedHttpReply not_found;
    not_found.status = 404;
    not_found.reason = "Not Found";
    not_found.body = "no such path";
    return not_found;
  }
  ScriptedHttpReply answer = reply.transport;
  answer.headers.emplace_back("Content-Type", "application/json;charset=utf-8");
  answer.body = reply.use_raw_body ? reply.raw_body : EnvelopeText(reply);
  return answer;
}

}  // namespace ov_testing
