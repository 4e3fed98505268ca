#include "testing/fake_meeting_reactions.h"

#include <json/json.h>

#include <atomic>
#include <memory>
#include <string>

namespace ov_testing {

namespace {

constexpr int kShareStart = 57;
constexpr int kShareStop = 52;
constexpr int kShareStopByHost = 53;
constexpr int kBoardStart = 60;
constexpr int kBoardStop = 61;
constexpr int kDrawGrant = 62;
constexpr int kDrawRevoke = 63;
constexpr int kScreenShareType = 105;
constexpr int kNicknameType = 104;
constexpr int kLiveStatusType = 114;
constexpr int kLiveRunning = 2;
constexpr int kLiveEnded = 3;

bool ReadBody(const RecordedHttpRequest& request, Json::Value* body) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(request.body.data(), request.body.data() + request.body.size(), body,
                       &errors) &&
         body->isObject();
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

int Action(const Json::Value& body) { return body["action"].isInt() ? body["action"].asInt() : -1; }

// The first uid of a member command, or the asking member's.
Json::UInt64 FirstUid(const Json::Value& body) {
  const Json::Value& uids = body["avRoomUids"];
  if (uids.isArray() && !uids.empty() && uids[0].isUInt64()) return uids[0].asUInt64();
  return FakeMeetingReactions::kAskingMemberUid;
}

std::string FirstMember(const Json::Value& body) {
  const Json::Value& members = body["members"];
  return members.isArray() && !members.empty() ? members[0].asString() : std::string();
}

Json::Value ShareChange(const std::string& by, const std::string& sharer, bool sharing) {
  Json::Value data(Json::objectValue);
  data["oper_user"] = by;
  data["user_id"] = sharer;
  data["screen_sharing"] = sharing ? 1 : 0;
  if (!sharing)
    data["oper_user_av_room_uid"] = Json::UInt64(FakeMeetingReactions::kAskingMemberUid);
  return data;
}

class Reactions {
 public:
  explicit Reactions(FakeMeetingServer* server) : server_(server) {}

  FakeMeetingReply MemberCommand(const RecordedHttpRequest& request) {
    Json::Value body;
    if (ReadBody(request, &body)) {
      const std::string sender = request.Header("accountId");
      const int action = Action(body);
      if (action == kShareStart || action == kShareStop)
        Push(kScreenShareType, ShareChange(sender, sender, action == kShareStart));
      if (action == kBoardStart || action == kBoardStop) PushBoard(action, FirstUid(body));
      if (action == kDrawGrant || action == kDrawRevoke) {
        Json::Value data(Json::objectValue);
        data["sharedAvRoomUid"] = FirstUid(body);
        Push(action, data);
      }
    }
    return FakeMeetingServer::CannedReply("rovoriv/control/member");
  }

  FakeMeetingReply HostCommand(const RecordedHttpRequest& request) {
    Json::Value body;
    if (ReadBody(request, &body)) {
      const int action = Action(body);
      if (action == kShareStopByHost)
        Push(kScreenShareType, ShareChange(request.Header("accountId"), FirstMember(body), false));
      // The host's own whiteboard; a stop names the member whose board the server last opened.
      if (action == kBoardStart) PushBoard(action, FakeMeetingReactions::kAskingMemberUid);
      if (action == kBoardStop) PushBoard(action, boardSharerUid_.load());
    }
    return FakeMeetingServer::CannedReply("rovoriv/control/host");
  }

  FakeMeetingReply Live(const RecordedHttpRequest& request, const std::string& path, int state) {
    Json::Value body;
    if (ReadBody(request, &body)) {
      Json::Value data(Json::objectValue);
      data["state"] = state;
      if (body.isMember("title")) data["title"] = body["title"];
      if (body.isMember("password")) data["password"] = body["password"];
      if (body.isMember("liveLayout")) data["live_layout"] = body["liveLayout"];
      if (body.isMember("liveChatRoomEnable"))
        data["live_chat_room_enable"] = body["liveChatRoomEnable"];
      if (body.isMember("liveWebAccessControlLevel"))
        data["live_web_access_control_level"] = body["liveWebAccessControlLevel"];
      if (body.isMember("liveAVRoomUids")) data["live_av_room_uids"] = body["liveAVRoomUids"];
      Push(kLiveStatusType, data);
    }
    return FakeMeetingServer::CannedReply(path);
  }

  FakeMeetingReply Nickname(const RecordedHttpRequest& request) {
    Json::Value body;
    if (ReadBody(request, &body)) {
      Json::Value data(Json::objectValue);
      data["user_id"] = request.Header("accountId");
      data["nick"] = body["nickName"];
      Push(kNicknameType, data);
    }
    return FakeMeetingServer::CannedReply("rovoriv/member/modify");
  }

 private:
  void PushBoard(int action, Json::UInt64 sharer) {
    if (action == kBoardStart) boardSharerUid_ = sharer;
    Json::Value data(Json::objectValue);
    data["sharerAvRoomUid"] = sharer;
    data["operatorAvRoomUid"] = Json::UInt64(FakeMeetingReactions::kAskingMemberUid);
    Push(action, data);
  }
  void Push(int type, const Json::Value& data) { server_->PushCommand(type, 0, Compact(data)); }

  FakeMeetingServer* server_;
  std::atomic<Json::UInt64> boardSharerUid_{FakeMeetingReactions::kAskingMemberUid};
};

}  // namespace

void FakeMeetingReactions::Install(FakeMeetingServer* server) {
  auto reactions = std::make_shared<Reactions>(server);
  server->SetHandler("rovoriv/control/member", [reactions](const RecordedHttpRequest& request) {
    return reactions->MemberCommand(request);
  });
  server->SetHandler("rovoriv/control/host", [reactions](const RecordedHttpRequest& request) {
    return reactions->HostCommand(request);
  });
  const struct {
    const char* path;
    int state;
  } lives[] = {{"rovoriv/live/startByHost", kLiveRunning},
               {"rovoriv/live/updateDuringOnLiveByHost", kLiveRunning},
               {"rovoriv/live/endByHost", kLiveEnded}};
  for (const auto& live : lives) {
    const std::string path = live.path;
    const int state = live.state;
    server->SetHandler(path, [reactions, path, state](const RecordedHttpRequest& request) {
      return reactions->Live(request, path, state);
    });
  }
  server->SetHandler("rovoriv/member/modify", [reactions](const RecordedHttpRequest& request) {
    return reactions->Nickname(request);
  });
}

}  // namespace ov_testing
