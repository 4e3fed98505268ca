#pragma once

// A fake meeting server on the loopback test-server kit (HTTPS with the throw-away CA by
// default). It answers the meeting REST paths and the command paths of the IM pass-through, all
// under "/v1/sdk/", with the reply envelope
// {"code":..,"msg":..,"ret":..}, a canned "ret" per path unless a test scripts its own, and
// records every request. It also plays the messaging service of the SDK stand-in: "/im/login",
// "/im/logout", the long poll "/im/poll?accid=..&session=..&wait_ms=.." that carries pushes and
// session events, and the storage paths "/depo/upload?scene=.." and "/depo/files/<n>".
//
// Each IM login opens a session, named in the reply's "ret" {"session"}; a push to an account
// goes to each of its open sessions and waits there for that session's poll. A logout with the
// session's name closes it: its polls, even one still held for a client that is gone, end at
// once with code 410 and take nothing. A poll that names no session (and a push to an account
// without an open session) uses the account's own queue.

#include <json/json.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "testing/fake_chat_rooms.h"
#include "testing/loopback_http_server.h"

namespace ov_testing {

struct FakeMeetingReply {
  // The envelope: {"code":<code>,"msg":"<msg>","ret":<ret_json>}; an empty ret_json leaves "ret"
  // out.
  int code = 200;
  std::string msg = "success";
  std::string ret_json = "{}";
  // Sent as the whole body instead of the envelope when set (`use_raw_body`).
  bool use_raw_body = false;
  std::string raw_body;
  // The HTTP status line and the transport behaviour (delay, hold, stall, close); its body is
  // replaced by the envelope or the raw body.
  ScriptedHttpReply transport;
};

using FakeMeetingHandler = std::function<FakeMeetingReply(const RecordedHttpRequest&)>;

// A user that `account/loginByUsernamePassword` accepts once any user is seeded.
struct FakeMeetingUser {
  std::string username;
  std::string password;     // in clear; the request carries md5hex(password + salt)
  std::string account_ret;  // the "ret" of the login reply; empty: the canned account
};

class FakeMeetingServer {
 public:
  static constexpr char kPathPrefix[] = "/v1/sdk/";
  // The longest a poll is held without news.
  static constexpr int kMaxPollWaitMs = 25000;

  // HTTPS on 127.0.0.1 unless `tls` is false; `port` 0 takes a free one.
  explicit FakeMeetingServer(bool tls = true, int port = 0);
  FakeMeetingServer(const FakeMeetingServer&) = delete;
  FakeMeetingServer& operator=(const FakeMeetingServer&) = delete;

  // "https://127.0.0.1:<port>/": the server base URL of the kit options, ending with "/".
  std::string BaseUrl() const;
  // The throw-away CA that signed the server's certificate.
  static const std::string& CaFile();

  // The REST paths the server knows ("account/login", "rovoriv/joinInfo", ...).
  static const std::vector<std::string>& KnownPaths();
  // The command paths of the IM pass-through it knows ("rovoriv/info", ...).
  static const std::vector<std::string>& KnownCommandPaths();
  // The canned reply of a known REST or command path: code 200 and a typical "ret".
  static FakeMeetingReply CannedReply(const std::string& rest_path);

  // Every later request to `rest_path` (below the prefix, or a whole "/im/..." path) gets this
  // reply or the handler's.
  void SetReply(const std::string& rest_path, FakeMeetingReply reply);
  void SetHandler(const std::string& rest_path, FakeMeetingHandler handler);
  // Back to the canned replies.
  void ResetReplies();
  // Of the requests to `rest_path` from now on, the `first`-th (1: the next one) and the
  // `count` - 1 after it get their replies made as usual and then held before they are sent,
  // until `transport().ReleaseHeld` lets them go: what the server said stays, while the test
  // changes the meeting (pushes) before the client hears it.
  void HoldReplies(const std::string& rest_path, size_t count, size_t first = 1);

  // The request log, in arrival order; `RequestsFor` keeps those to one REST path.
  std::vector<RecordedHttpRequest> Requests();
  std::vector<RecordedHttpRequest> RequestsFor(const std::string& rest_path);
  bool WaitForRequests(size_t count, int timeout_ms = 10000);

  // Seeded users replace the canned password login: an unknown name or wrong digest gets 401.
  void SeedUser(const FakeMeetingUser& user);
  // "account/login" with this account token gets 401.
  void ExpireAccountToken(const std::string& token);
  // Scheduled meetings: the server starts with one canned meeting, which the first seeded one
  // (a JSON object as a "rovorivList" item) replaces. "rovoriv/schedule/create" stores a meeting
  // under a new "rovorivUniqueId" (from 1001, status 1), "edit" changes one and "cancel" marks
  // one cancelled (status 4), both 404 for an unknown id; "list" answers the meetings whose status
  // is in "statusList" (all without one). Each change pushes the list of the meetings of status
  // 0 and 1 (command 110) to the logged-in IM accounts.
  void SeedMeeting(const std::string& room_item_json);
  // The scheduled meetings as the server keeps them (compact JSON objects).
  std::vector<std::string> ScheduledMeetings();

  // The messaging side. A refusal code other than 0 answers every later "/im/login" with it.
  void RefuseImLogin(int code);
  // Queued for the next poll of each open session of the account, or of the account itself when
  // it has none (kept while nobody polls).
  void PushMessage(const std::string& accid, const std::string& body,
                   const std::string& sender = "rovoriv-server");
  void PushKickout(const std::string& accid, int client_type, int reason);
  void PushDisconnect(const std::string& accid);
  void PushRelogin(const std::string& accid, int code, int step);
  // Accounts with a session open through "/im/login" and not logged out, in login order.
  std::vector<std::string> ImAccounts();
  // Ends every open session of the account, as a restarted server has forgotten them: their
  // polls end with 410.
  void EndImSessions(const std::string& accid);
  // A member the meeting information lists after the asking account (a member JSON object; one
  // with the account id of an earlier one replaces it); a single-member request (with "avRoomUid")
  // gets only the member with that uid.
  void AddMember(const std::string& member_json);
  // The meeting information no longer lists that account, as the server does once it was
  // removed from the meeting; the states SetMemberMedia and ChangeHost gave it go too.
  void RemoveMember(const std::string& account_id);
  // The members AddMember listed, as the meeting information lists them (SetMemberMedia's
  // states in).
  std::vector<Json::Value> Members();
  // A command pushed (as PushCommand does) when an account's meeting information is asked for
  // the second time: the re-sync right after its channel join, once its meeting is connected.
  void PushAfterJoin(int type, int sub_type, const std::string& data_json);
  // Keys of a JSON object that replace the same keys of the meeting information's "rovoriv".
  void PatchMeeting(const std::string& rovoriv_json);
  // A meeting command {"type","subType","data"} pushed to every logged-in IM account, as the
  // server does to a meeting's members. "POST /control/push" with that body does the same.
  void PushCommand(int type, int sub_type, const std::string& data_json);
  // The member's "audio" or "video" state in the meeting information from now on, as an audio
  // or video command the server accepted leaves it.
  void SetMemberMedia(const std::string& account_id, const std::string& key, int state);
  // The meeting's host from now on, as a host change the server accepted leaves it: the meeting
  // information names it, its member has role type 2 and the previous host's member 1 (the
  // asking account's too, when it was the host).
  void ChangeHost(const std::string& account_id);
  // The host the meeting information names.
  std::string HostAccountId();
  // The member the meeting information lists first for that asking account: its own.
  Json::Value OwnMember(const std::string& account_id);
  // The time spent building meeting-information replies so far (10,000 members take a while): a
  // client's figure can leave the server's share out.
  std::chrono::nanoseconds MeetingInfoTime() const {
    return std::chrono::nanoseconds(info_build_ns_.load());
  }
  // Waits (bounded) until a poll of the account is held open, ready for a push.
  bool WaitForPoll(const std::string& accid, int timeout_ms = 10000);
  // Waits (bounded) until every item pushed to the account was taken and a poll is held open
  // again: a client that hands a poll's items on before it polls again has handed them on.
  bool WaitUntilPushesTaken(const std::string& accid, int timeout_ms = 10000);

  // The chat rooms behind "/chatroom/" and the link-address request.
  FakeChatRooms& chat_rooms() { return chat_rooms_; }

  // The loopback server underneath, for held replies and connection counts.
  LoopbackHttpServer& transport() { return server_; }

  // The envelope text of a reply.
  static std::string EnvelopeText(const FakeMeetingReply& reply);

 private:
  ScriptedHttpReply Answer(const RecordedHttpRequest& request);
  // The reply of a path this server knows, or false.
  bool BuiltInReply(const RecordedHttpRequest& request, FakeMeetingReply* reply);
  bool RestReply(const std::string& rest_path, const RecordedHttpRequest& request,
                 FakeMeetingReply* reply);
  FakeMeetingReply PasswordLogin(const RecordedHttpRequest& request);
  // The "rovoriv/schedule/..." paths; false for any other.
  bool ScheduleReply(const std::string& rest_path, const RecordedHttpRequest& request,
                     FakeMeetingReply* reply);
  // Under mutex_: the states SetMemberMedia and ChangeHost set, in the members of an
  // information reply.
  void ApplyMemberMediaStates(Json::Value* members);
  FakeMeetingReply MeetingInfo(const RecordedHttpRequest& request);
  FakeMeetingReply ImLogin(const RecordedHttpRequest& request);
  FakeMeetingReply ImLogout(const RecordedHttpRequest& request);
  FakeMeetingReply ImPoll(const RecordedHttpRequest& request);
  // Closes one session (all of the account's when `session` is empty); its polls end.
  void CloseImSessions(const std::string& accid, const std::string& session);
  FakeMeetingReply Upload(const RecordedHttpRequest& request);
  bool StoredFile(const std::string& path, FakeMeetingReply* reply);
  void Queue(const std::string& accid, const std::string& item_json);

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, FakeMeetingHandler> handlers_;
  struct HeldReplies {
    size_t pass = 0;  // requests let through before the first held one
    size_t count = 0;
  };
  std::map<std::string, HeldReplies> holds_;  // by path key, as handlers_
  // True when the reply of this request to `key` is to be held; counts it.
  bool TakeHold(const std::string& key);
  std::vector<FakeMeetingUser> users_;
  std::vector<Json::Value> meetings_;  // scheduled, in creation order
  bool meetings_seeded_ = false;
  uint64_t next_meeting_id_ = 1001;
  std::vector<std::string> members_;
  // Positions in members_ by the compact JSON of the account id, so adding stays linear.
  std::map<std::string, size_t> member_positions_;
  std::string meeting_patch_;
  // {"audio","video","roleType"} states by account
  std::map<std::string, Json::Value> member_media_;
  struct PendingCommand {
    int type;
    int sub_type;
    std::string data_json;
  };
  std::vector<PendingCommand> after_join_;
  std::map<std::string, int> info_requests_;  // whole-meeting information requests per account
  std::atomic<int64_t> info_build_ns_{0};
  std::set<std::string> expired_tokens_;
  int im_refusal_ = 0;
  std::vector<std::string> im_accounts_;  // accounts with an open session, in login order
  struct ImSession {
    std::string accid;
    std::deque<std::string> queue;  // item JSON texts
  };
  std::map<std::string, ImSession> im_sessions_;  // the open ones, by name
  // Names are random, so a client of an earlier server on the same port never matches one.
  std::string im_session_prefix_;
  uint64_t im_sessions_opened_ = 0;
  std::map<std::string, std::deque<std::string>> im_queues_;  // item JSON texts per account
  std::map<std::string, int> polls_waiting_;
  std::vector<std::string> files_;
  FakeChatRooms chat_rooms_;
  // Last, so it is destroyed first: its connection threads still call into this object. Its stop
  // (destroyed, or at the exit) ends the polls held open, then the connections.
  LoopbackHttpServer server_;
};

}  // namespace ov_testing
