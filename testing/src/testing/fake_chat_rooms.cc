/*
 * Plays the server side of chat rooms in memory, on request and reply strings. Answer picks a
 * handler by path; entering a room creates a session, which the later calls name. Events are put
 * as JSON text on the queues of the room's other members, and a long poll waits until its
 * session's queue has something, then empties it. One mutex guards the members, messages and
 * refusals: MemberOf and FanOut need it held by the caller, and the condition variable wakes both
 * polls and WaitForPolls.
 */
#include "testing/fake_chat_rooms.h"

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "testing/fake_meeting_json.h"

namespace ov_testing {

namespace {

// The longest a poll is held, and also the wait when the query gives none.
constexpr int kMaxPollWaitMs = 25000;
constexpr int kBadRequestCode = 414;
constexpr int kUnknownSessionCode = 404;

// One line, with text beyond ASCII written as UTF-8 rather than escaped.
std::string CompactUtf8(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

std::string CodeOnly(int code) { return "{\"code\":" + std::to_string(code) + "}"; }

// A missing member and one that is no string both give an empty string, so callers check only for
// empty.
std::string Text(const Json::Value& object, const char* name) {
  return object[name].isString() ? object[name].asString() : std::string();
}

// The value of `name` in a query of plain words (the stand-in sends nothing to decode).
std::string QueryWord(const std::string& query, const std::string& name) {
  const std::string key = name + "=";
  size_t start = 0;
  while (start < query.size()) {
    // The last pair has no '&', so npos is cut to the query's size. In "session=s3&wait_ms=50" the
    // second pair starts at 11 and ends at 21, which gives "50" for wait_ms.
    const size_t end = std::min(query.find('&', start), query.size());
    if (query.compare(start, key.size(), key) == 0)
      return query.substr(start + key.size(), end - start - key.size());
    start = end + 1;
  }
  return std::string();
}

}  // namespace

bool FakeChatRooms::Handles(const std::string& path) {
  // 10 is the length of "/chatroom/". Unknown names under this prefix are handled too, and Answer
  // gives them kBadRequestCode.
  return path.compare(0, 10, "/chatroom/") == 0;
}

std::string FakeChatRooms::LinkAddrRet(const std::string& base_url) {
  Json::Value ret;
  ret["chatRoomLinks"].append(base_url);
  return CompactUtf8(ret);
}

std::string FakeChatRooms::Answer(const RecordedHttpRequest& request, const std::string& base_url) {
  const std::string& path = request.path;
  if (path == "/chatroom/enter") return Enter(request.body);
  if (path == "/chatroom/send") return Send(request.body);
  if (path == "/chatroom/role") return Role(request.body);
  if (path == "/chatroom/exit") return Exit(request.body);
  if (path == "/chatroom/poll") return Poll(request.query);
  if (path == "/chatroom/enterData") return EnterData(request.body, base_url);
  return CodeOnly(kBadRequestCode);
}

void FakeChatRooms::Stop() {
  {
    // Set under the mutex, so that a poll cannot check the flag, miss the change and then sleep
    // through the notify.
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

// The pointer is good only while the mutex is held and the member stays in the map.
FakeChatRooms::Member* FakeChatRooms::MemberOf(const std::string& session,
                                               std::string* found_session) {
  auto found = members_.find(session);
  if (found == members_.end()) return nullptr;
  if (found_session) *found_session = found->first;
  return &found->second;
}

void FakeChatRooms::FanOut(int64_t room_id, const std::string& item, const std::string& except) {
  for (auto& [session, member] : members_) {
    // Kicked members get nothing more, so the exit item from Kick is not followed by room events.
    if (member.room_id == room_id && !member.kicked && session != except)
      member.queue.push_back(item);
  }
  changed_.notify_all();
}

std::string FakeChatRooms::Enter(const std::string& body) {
  Json::Value request;
  if (!ParseJsonObject(body, &request) || !request["roomId"].isInt64() ||
      Text(request, "accid").empty() || Text(request, "token").empty()) {
    return CodeOnly(kBadRequestCode);
  }
  const int64_t room_id = request["roomId"].asInt64();
  std::lock_guard<std::mutex> hold(mutex_);
  // Checked after the body, so a malformed request does not use up a refusal.
  if (refusals_left_ > 0) {
    --refusals_left_;
    return CodeOnly(refusal_code_);
  }
  const std::string session = "s" + std::to_string(next_session_);
  Member& member = members_[session];
  member.room_id = room_id;
  member.accid = Text(request, "accid");
  member.nick = Text(request, "nick").empty() ? member.accid : Text(request, "nick");
  // The number that names the session also gives its place in the order of entry: session "s4" has
  // order 4, and the next one is "s5".
  member.order = next_session_++;
  Json::Value notify;
  notify["kind"] = "notify";
  notify["id"] = 1;
  notify["accid"] = member.accid;
  notify["nick"] = member.nick;
  // The newcomer is left out and learns of its entry from the reply.
  FanOut(room_id, CompactUtf8(notify), session);
  int online = 0;
  for (const auto& entry : members_) online += entry.second.room_id == room_id ? 1 : 0;
  Json::Value reply;
  reply["code"] = 200;
  reply["session"] = session;
  reply["room"]["id"] = Json::Int64(room_id);
  reply["room"]["name"] = "room " + std::to_string(room_id);
  reply["room"]["creator"] = "";
  reply["room"]["online"] = online;
  return CompactUtf8(reply);
}

std::string FakeChatRooms::Send(const std::string& body) {
  Json::Value request;
  if (!ParseJsonObject(body, &request) || !request["msg"].isObject())
    return CodeOnly(kBadRequestCode);
  std::lock_guard<std::mutex> hold(mutex_);
  std::string session;
  Member* member = MemberOf(Text(request, "session"), &session);
  if (!member) return CodeOnly(kUnknownSessionCode);
  Json::Value message = request["msg"];
  // These fields replace any that the client sent, so the sender is the one the session belongs
  // to.
  message["roomId"] = Json::Int64(member->room_id);
  message["fromAccid"] = member->accid;
  message["fromNick"] = member->nick;
  message["timetag"] = Json::Int64(NowEpochMs());
  Json::Value item;
  item["kind"] = "msg";
  item["msg"] = message;
  // The history keeps the bare message, while the queues get it wrapped in an item with its kind.
  messages_[member->room_id].push_back(CompactUtf8(message));
  // The sender does not get its own message from a poll; it comes back in the reply.
  FanOut(member->room_id, CompactUtf8(item), session);
  Json::Value reply;
  reply["code"] = 200;
  reply["msg"] = message;
  return CompactUtf8(reply);
}

std::string FakeChatRooms::Role(const std::string& body) {
  Json::Value request;
  if (!ParseJsonObject(body, &request) || Text(request, "nick").empty())
    return CodeOnly(kBadRequestCode);
  std::lock_guard<std::mutex> hold(mutex_);
  Member* member = MemberOf(Text(request, "session"));
  if (!member) return CodeOnly(kUnknownSessionCode);
  // Changes the nick for later messages and notices; the other members are not told.
  member->nick = Text(request, "nick");
  return CodeOnly(200);
}

std::string FakeChatRooms::Exit(const std::string& body) {
  Json::Value request;
  ParseJsonObject(body, &request);
  std::lock_guard<std::mutex> hold(mutex_);
  std::string session;
  Member* member = MemberOf(Text(request, "session"), &session);
  if (!member) return CodeOnly(kUnknownSessionCode);
  Json::Value notify;
  notify["kind"] = "notify";
  notify["id"] = 2;
  notify["accid"] = member->accid;
  notify["nick"] = member->nick;
  // The room and the notice are taken from the member before the erase, which leaves `member`
  // dangling. `session` is a copy, so it stays good for the calls below.
  const int64_t room_id = member->room_id;
  members_.erase(session);
  FanOut(room_id, CompactUtf8(notify), session);
  return CodeOnly(200);
}

std::string FakeChatRooms::Poll(const std::string& query) {
  const std::string session = QueryWord(query, "session");
  const std::string asked = QueryWord(query, "wait_ms");
  const int wait_ms =
      asked.empty() ? kMaxPollWaitMs : std::clamp(std::atoi(asked.c_str()), 0, kMaxPollWaitMs);
  std::unique_lock<std::mutex> lock(mutex_);
  if (!MemberOf(session)) return CodeOnly(kUnknownSessionCode);
  // The session was just found under the same lock, so this adds no member. The notify lets
  // WaitForPolls see the new poll.
  ++members_[session].polls_waiting;
  changed_.notify_all();
  changed_.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] {
    // Looked up anew on each check, because the wait releases the mutex and Exit may erase the
    // member meanwhile.
    Member* member = MemberOf(session);
    return stopping_ || !member || !member->queue.empty();
  });
  // If the member is gone, the reply is still code 200 with no items, as after a timeout; the next
  // poll gets kUnknownSessionCode.
  Member* member = MemberOf(session);
  std::string items;
  if (member) {
    --member->polls_waiting;
    // Items are JSON text already, so they are joined with commas as they stand, without escaping.
    for (const std::string& item : member->queue) items += (items.empty() ? "" : ",") + item;
    member->queue.clear();
    // A kicked member stays until this point so that its poll can deliver the exit item;
    // afterwards its session is unknown.
    if (member->kicked) members_.erase(session);
  }
  return "{\"code\":200,\"items\":[" + items + "]}";
}

std::string FakeChatRooms::EnterData(const std::string& body, const std::string& base_url) {
  Json::Value request;
  if (!ParseJsonObject(body, &request) || !request["roomId"].isInt64() ||
      Text(request, "accid").empty())
    return CodeOnly(kBadRequestCode);
  Json::Value data;
  data["address"].append(base_url);
  data["accid"] = Text(request, "accid");
  // Made from the accid alone; Enter checks only that a token is not empty.
  data["token"] = "chat-" + Text(request, "accid");
  Json::Value reply;
  reply["code"] = 200;
  // The data goes in as a string holding JSON, so a client has to parse it a second time.
  reply["enterData"] = CompactUtf8(data);
  return CompactUtf8(reply);
}

void FakeChatRooms::RefuseEnter(int code, int times) {
  std::lock_guard<std::mutex> hold(mutex_);
  refusal_code_ = code;
  // With 2, the next two well-formed enters get the code and the third succeeds. A later call
  // replaces what is left.
  refusals_left_ = times;
}

void FakeChatRooms::Kick(int64_t room_id, const std::string& accid, int code, int reason) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (auto& [session, member] : members_) {
    if (member.room_id != room_id || member.accid != accid) continue;
    // Only marks the member, in each session this accid has in the room; Poll removes it once the
    // exit item has been handed out.
    member.kicked = true;
    Json::Value item;
    item["kind"] = "exit";
    item["code"] = code;
    item["reason"] = reason;
    member.queue.push_back(CompactUtf8(item));
  }
  changed_.notify_all();
}

void FakeChatRooms::QueueRawItem(int64_t room_id, const std::string& item_text) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Session names start with "s", so the empty exception matches none and the item reaches every
  // member not kicked.
  FanOut(room_id, item_text, std::string());
}

std::vector<std::string> FakeChatRooms::Members(int64_t room_id) {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<const Member*> in_room;
  for (const auto& entry : members_) {
    if (entry.second.room_id == room_id && !entry.second.kicked) in_room.push_back(&entry.second);
  }
  // Sorted by entry, so the result does not depend on the order of the map.
  std::sort(in_room.begin(), in_room.end(),
            [](const Member* a, const Member* b) { return a->order < b->order; });
  std::vector<std::string> nicks;
  for (const Member* member : in_room) nicks.push_back(member->nick);
  return nicks;
}

std::vector<std::string> FakeChatRooms::Messages(int64_t room_id) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Returns a copy made under the lock; a room without messages gives an empty list.
  return messages_[room_id];
}

// Counts members with a poll waiting, so two polls on one session count once. Returns false if
// there are still fewer than `count` at the timeout.
bool FakeChatRooms::WaitForPolls(int64_t room_id, size_t count, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    size_t polling = 0;
    for (const auto& entry : members_)
      polling += entry.second.room_id == room_id && entry.second.polls_waiting > 0 ? 1 : 0;
    return polling >= count;
  });
}

}  // namespace ov_testing
