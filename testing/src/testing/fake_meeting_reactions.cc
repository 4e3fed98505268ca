/*
 * Turns accepted in-room requests into the meeting commands the members then receive. Each handler
 * reads the body, pushes what the action leads to through the server's PushCommand and returns the
 * canned reply, which it also does when the body can't be read. Pushes are therefore queued before
 * the requester gets its answer. One object, shared by the installed handlers, does the work; its
 * only changing state is the uid of the last opened whiteboard. Media states also go to the
 * server, which lays them over the meeting information.
 */
#include "testing/fake_meeting_reactions.h"

#include <json/json.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "testing/fake_meeting_json.h"

namespace ov_testing {

namespace {

constexpr int kShareStart = 57;
constexpr int kShareStop = 52;
constexpr int kShareStopByHost = 53;
// The whiteboard and drawing numbers, 60 to 63, are both the action asked for and the type of the
// command pushed. The sharing actions 57, 52 and 53 are instead pushed as type 105.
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
  return ParseJsonObject(request.body, body);
}

std::string Compact(const Json::Value& value) { return CompactJson(value); }

// A missing or non-integer action becomes -1, which matches no constant and no table row, so the
// request is answered without a push.
int Action(const Json::Value& body) { return body["action"].isInt() ? body["action"].asInt() : -1; }

// The first uid of a member command, or the asking member's.
Json::UInt64 FirstUid(const Json::Value& body) {
  const Json::Value& uids = body["avRoomUids"];
  // The type is checked first because asUInt64 throws on a string or a negative number; such a uid
  // falls back to 42.
  if (uids.isArray() && !uids.empty() && uids[0].isUInt64()) return uids[0].asUInt64();
  return FakeMeetingReactions::kAskingMemberUid;
}

// An absent or empty list gives an empty name, which a host's share stop then carries as its
// "user_id".
std::string FirstMember(const Json::Value& body) {
  const Json::Value& members = body["members"];
  return members.isArray() && !members.empty() ? members[0].asString() : std::string();
}

constexpr int kAudioType = 100;
constexpr int kVideoType = 101;
constexpr int kFocusType = 102;

// What an audio, video or focus action becomes. Media states: 1 on, 2 off by the member, 3 off
// by the host, 4 the host asks the member to turn it on. Subtypes of a meeting-wide command: 1 off
// and members may not turn it on, 2 off and they may, 3 on.
struct MediaReaction {
  int action;
  // Part of the lookup key together with the action: PushMedia takes a row only when both agree.
  bool member;  // a member's command about itself, else a host's
  int type;
  int sub_type;
  // In the focus rows this is no media state: 1 gives the focus and 0 takes it away.
  int state;
};

// For example, host action 12 finds {12, false, kAudioType, 2, 3} and pushes type 100, subtype 2,
// with "mute_audio" 3. Each pair of action and member flag has one row, which PushMedia relies on
// when it stops at the first match.
const MediaReaction kMediaReactions[] = {
    {51, true, kAudioType, 0, 2},  {56, true, kAudioType, 0, 1},  {50, true, kVideoType, 0, 2},
    {55, true, kVideoType, 0, 1},  {11, false, kAudioType, 0, 3}, {16, false, kAudioType, 0, 4},
    {12, false, kAudioType, 2, 3}, {40, false, kAudioType, 1, 3}, {17, false, kAudioType, 3, 4},
    {10, false, kVideoType, 0, 3}, {15, false, kVideoType, 0, 4}, {14, false, kVideoType, 2, 3},
    {43, false, kVideoType, 1, 3}, {19, false, kVideoType, 3, 4}, {30, false, kFocusType, 0, 1},
    {31, false, kFocusType, 0, 0},
};

// The two names are equal when a member starts or stops its own share, and differ when a host ends
// somebody else's.
Json::Value ShareChange(const std::string& by, const std::string& sharer, bool sharing) {
  Json::Value data(Json::objectValue);
  data["oper_user"] = by;
  data["user_id"] = sharer;
  data["screen_sharing"] = sharing ? 1 : 0;
  // Only a stop carries the operator's uid, and it is the fixed 42 whichever account sent the
  // request.
  if (!sharing)
    data["oper_user_av_room_uid"] = Json::UInt64(FakeMeetingReactions::kAskingMemberUid);
  return data;
}

// Holds a bare pointer to the server, so the server has to outlive each call into this object.
class Reactions {
 public:
  explicit Reactions(FakeMeetingServer* server) : server_(server) {}

  FakeMeetingReply MemberCommand(const RecordedHttpRequest& request) {
    Json::Value body;
    if (ReadBody(request, &body)) {
      // The acting account comes from the request header; the body says only what is to be done.
      const std::string sender = request.Header("accountId");
      const int action = Action(body);
      if (action == kShareStart || action == kShareStop)
        Push(kScreenShareType, ShareChange(sender, sender, action == kShareStart));
      if (action == kBoardStart || action == kBoardStop) PushBoard(action, FirstUid(body));
      // Called for every action: one without a member row in the table, such as 57 or 60, passes
      // through without effect.
      PushMedia(action, true, {sender});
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
      // A host command names its members, or the whole meeting (an empty operator).
      std::vector<std::string> members;
      // A missing "members" reads as null, which iterates as empty, so the command falls to the
      // whole meeting.
      for (const Json::Value& member : body["members"])
        if (member.isString()) members.push_back(member.asString());
      // PushMedia sends one command per operator, so the empty name is needed for a meeting-wide
      // action to be pushed at all.
      if (members.empty()) members.push_back(std::string());
      PushMedia(action, false, members);
      if (action == kShareStopByHost)
        Push(kScreenShareType, ShareChange(request.Header("accountId"), FirstMember(body), false));
      // The host's own whiteboard; a stop names the member whose board the server last opened.
      if (action == kBoardStart) PushBoard(action, FakeMeetingReactions::kAskingMemberUid);
      // If a member with uid 77 opened a board through action 60, a host's 61 names 77 as the
      // sharer. Before any board was opened it names 42.
      if (action == kBoardStop) PushBoard(action, boardSharerUid_.load());
    }
    return FakeMeetingServer::CannedReply("rovoriv/control/host");
  }

  // Renames the request's keys to those of the pushed command. Each is copied only when present,
  // so a setting the request left out is absent from the push, not null.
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

  // The new name goes out to the members only; nothing here stores it, so the meeting information
  // keeps the old one.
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
  // The audio, video or focus command the action becomes, once per operator; a member's new
  // state also stays in the meeting information.
  void PushMedia(int action, bool member, const std::vector<std::string>& operators) {
    for (const MediaReaction& reaction : kMediaReactions) {
      if (reaction.action != action || reaction.member != member) continue;
      for (const std::string& oper : operators) {
        Json::Value data(Json::objectValue);
        data["oper_user"] = oper;
        if (reaction.type == kFocusType) {
          data["is_focus"] = reaction.state != 0;
        } else {
          const bool audio = reaction.type == kAudioType;
          data[audio ? "mute_audio" : "mute_video"] = reaction.state;
          // A meeting-wide command has no account to record a state under, so it is pushed but
          // leaves the meeting information as it was.
          if (!oper.empty())
            server_->SetMemberMedia(oper, audio ? "audio" : "video", reaction.state);
        }
        // Pushed after the state is stored, so a client that asks for the information on receiving
        // the command already finds the new state.
        server_->PushCommand(reaction.type, reaction.sub_type, Compact(data));
      }
      return;
    }
  }
  void PushBoard(int action, Json::UInt64 sharer) {
    // Only a start changes the remembered uid; it survives a stop, so a repeated host stop names
    // the same board.
    if (action == kBoardStart) boardSharerUid_ = sharer;
    Json::Value data(Json::objectValue);
    data["sharerAvRoomUid"] = sharer;
    data["operatorAvRoomUid"] = Json::UInt64(FakeMeetingReactions::kAskingMemberUid);
    Push(action, data);
  }
  void Push(int type, const Json::Value& data) { server_->PushCommand(type, 0, Compact(data)); }

  FakeMeetingServer* server_;
  // Atomic because handlers run without the server's mutex, so two requests may read and write it
  // at once.
  std::atomic<Json::UInt64> boardSharerUid_{FakeMeetingReactions::kAskingMemberUid};
};

}  // namespace

// Each lambda holds a share of the one object, which lives until the last of these handlers is
// replaced or cleared. An installed handler takes the place of an earlier one for the same path.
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
    // The handler runs long after this loop, so it captures its own copies, not the loop's
    // reference into a local array.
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
