#pragma once

// The chat rooms of the fake meeting server: a room per chat-room id, made when its first member
// enters, fanning each message out to the other members' long polls. The chat-room SDK stand-in
// talks to it over these paths (POST bodies and replies are JSON objects with an envelope "code";
// the HTTP status is 200 throughout):
//   /chatroom/enter     {"roomId","accid","token","appKey","nick","negotiation"?}
//                       -> {"code","session","room":{"id","name","creator","online"}}
//   /chatroom/send      {"session","msg":{"type","attach","body",..}} -> {"code","msg":<as sent
//                       out, with "fromAccid","fromNick","timetag","roomId">}
//   /chatroom/role      {"session","nick"} -> {"code"}
//   /chatroom/exit      {"session"} -> {"code"}
//   /chatroom/poll?session=..&wait_ms=.. (GET) -> {"code","items":[{"kind":"msg","msg":{..}},
//                       {"kind":"notify","id":1 in|2 out,"accid","nick"},{"kind":"exit","code",
//                       "reason"}]}; code 404 for a session the rooms do not know
//   /chatroom/enterData {"roomId","accid"} -> {"code","enterData":"{\"address\":[..],\"accid\",
//                       \"token\"}"}: the entry data of the messaging SDK's chat-room request

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/loopback_http_server.h"

namespace ov_testing {

class FakeChatRooms {
 public:
  static bool Handles(const std::string& path);
  // The reply body of a "/chatroom/" request; `base_url` is the server's own ("https://..:N").
  std::string Answer(const RecordedHttpRequest& request, const std::string& base_url);
  // The "ret" of the link-address request: the server itself is the rooms' one address.
  static std::string LinkAddrRet(const std::string& base_url);
  // Ends the polls held open.
  void Stop();

  // The next `times` entries into any room are refused with `code`.
  void RefuseEnter(int code, int times);
  // The member leaves the room: it gets an exit item of `code` and `reason` on its poll and is
  // gone once that poll has taken it.
  void Kick(int64_t room_id, const std::string& accid, int code, int reason);
  // An item text as is (readable or not) for every member of the room.
  void QueueRawItem(int64_t room_id, const std::string& item_text);
  // Nicknames of the room's members, in order of entry.
  std::vector<std::string> Members(int64_t room_id);
  // The room's messages as sent out (JSON texts), in order.
  std::vector<std::string> Messages(int64_t room_id);
  // Waits (bounded) until the room has `count` members with a poll held open.
  bool WaitForPolls(int64_t room_id, size_t count, int timeout_ms = 10000);

 private:
  struct Member {
    int64_t room_id = 0;
    std::string accid;
    std::string nick;
    std::deque<std::string> queue;  // item texts
    int polls_waiting = 0;
    uint64_t order = 0;
    bool kicked = false;  // out of the room once its poll has taken the exit item
  };

  std::string Enter(const std::string& body);
  std::string Send(const std::string& body);
  std::string Role(const std::string& body);
  std::string Exit(const std::string& body);
  std::string Poll(const std::string& query);
  std::string EnterData(const std::string& body, const std::string& base_url);
  // The member of the body's "session", or null; `mutex_` held.
  Member* MemberOf(const std::string& session, std::string* found_session = nullptr);
  // Queues an item for every member of the room but `except`; `mutex_` held.
  void FanOut(int64_t room_id, const std::string& item, const std::string& except);

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, Member> members_;  // by session
  std::map<int64_t, std::vector<std::string>> messages_;
  uint64_t next_session_ = 1;
  int refusal_code_ = 0;
  int refusals_left_ = 0;
};

}  // namespace ov_testing
