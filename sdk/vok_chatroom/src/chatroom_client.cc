/*
 * Keeps chat room memberships on an HTTP server and reports what happens in them through
 * callbacks. Entering reserves a room in the map, then a task on the request thread asks the
 * server, admits the room and starts its poll thread. Sending, role changes and leaving queue on
 * the same request thread, and their results, like the polled items, go through Deliver to the
 * callback thread. One mutex guards the rooms, callbacks and test controls, and it is released
 * before an exchange or a user callback runs. Init has to come first, because Enter, Request and
 * Deliver refuse work without the threads it makes.
 */
#include "chatroom_client.h"

#include <pthread.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <utility>

#include "base/threading/exit_stop.h"
#include "base/threading/wait_rule.h"

namespace vok_chatroom {
namespace internal {

namespace {

constexpr int kPollWaitMs = 20000;
// The transfer may take 20000 + 10000 = 30000 ms, so a poll the server holds for its full wait
// still ends with an answer and not as a timeout.
constexpr long kPollTimeoutMs = kPollWaitMs + 10000;
constexpr int kPollRetryMs = 1000;
constexpr int kUnreadableCode = 500;
constexpr int kUnknownSessionCode = 404;

std::string WithoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// "host:port" means https, as with the messaging SDK's link.
std::string BaseUrlOf(const std::string& link) {
  const bool has_scheme = link.find("://") != std::string::npos;
  return WithoutTrailingSlash(has_scheme ? link : "https://" + link);
}

// Wall-clock time since the epoch. It fills the time tag of a sent message in local mode, where no
// server adds one.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The server's name for a membership goes into the poll's query as it is: letters, digits, '-'
// and '_' only.
bool IsSessionId(const Json::Value& value) {
  // The empty name has to fail here, because Exit, Send and UpdateRole take an empty session to
  // mean that the room was not entered.
  if (!value.isString() || value.asString().empty() || value.asString().size() > 128) return false;
  for (char c : value.asString()) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold for bytes from 0x80 up.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

// The id comes from the caller and not from the reply. A missing or wrongly typed field keeps its
// default, so a failed entry with an empty reply still yields a usable record.
ChatRoomInfo RoomOf(const Json::Value& reply, int64_t room_id) {
  ChatRoomInfo room;
  room.id = room_id;
  const Json::Value& object = reply["room"];
  if (!object.isObject()) return room;
  if (object["name"].isString()) room.name = object["name"].asString();
  if (object["creator"].isString()) room.creator_id = object["creator"].asString();
  if (object["online"].isInt()) room.online_count = object["online"].asInt();
  return room;
}

}  // namespace

ChatClient& ChatClient::Get() {
  static ChatClient* client = new ChatClient;  // lives to the end of the process
  return *client;
}

// A repeated call changes nothing. After Cleanup it makes fresh threads, so the client can be
// started again.
bool ChatClient::Init() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!initialized_) {
    callback_thread_ = std::make_unique<TaskThread>("chatroom_cb");
    request_thread_ = std::make_unique<RequestThread>("chatroom_req");
    initialized_ = true;
  }
  return true;
}

void ChatClient::Cleanup() {
  std::vector<int64_t> ids;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The ids are copied first because Forget locks the mutex itself and erases from the map being
    // walked.
    for (const auto& entry : rooms_) ids.push_back(entry.first);
  }
  for (int64_t id : ids) Forget(id);
  // Joined without the mutex: a poll that is ending may still need it, in Deliver or in its retry
  // wait, and would otherwise never finish.
  stopped_polls_.JoinAll();
  std::unique_ptr<TaskThread> callbacks;
  std::unique_ptr<RequestThread> requests;
  {
    // The threads are only taken out under the lock and are stopped after it, since a running
    // callback task locks the mutex too. From here on Request returns false and Deliver drops its
    // task.
    std::lock_guard<std::mutex> hold(mutex_);
    initialized_ = false;
    callbacks = std::move(callback_thread_);
    requests = std::move(request_thread_);
    callbacks_ = Callbacks();
  }
  // The callback thread is already taken: what the ended request would report goes nowhere.
  if (requests) requests->Stop();
  if (callbacks) callbacks->Stop();
}

void ChatClient::Deliver(std::function<void(const Callbacks&)> task, const TransferAbort* poll) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Forget aborts a poll under this same mutex, so the check and the Post below cannot be split by
  // it: once a room is forgotten, its poll queues nothing more. Tasks queued earlier still run.
  if (!callback_thread_ || (poll && poll->aborted())) return;
  callback_thread_->Post([this, task] {
    Callbacks callbacks;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      // Copied when the task runs, so a callback set after queuing is the one used. The lock is
      // gone before user code starts, which lets a callback call back into the client.
      callbacks = callbacks_;
    }
    if (callbacks.dispatcher) {
      callbacks.dispatcher([task, callbacks] { task(callbacks); });
    } else {
      task(callbacks);
    }
    std::lock_guard<std::mutex> hold(mutex_);
    // Counts tasks handed on. With a dispatcher that means it has returned, which may be before
    // the callback itself has run.
    ++handed_on_count_;
  });
}

// False before Init, after Cleanup, or when the thread does not take the task. Holding the lock
// keeps Cleanup from taking the thread away during the Post.
bool ChatClient::Request(RequestThread::Task task) {
  std::lock_guard<std::mutex> hold(mutex_);
  return request_thread_ && request_thread_->Post(std::move(task));
}

HttpResult ChatClient::Post(const std::string& link, const std::string& path,
                            const Json::Value& body, TransferAbort* abort) {
  HttpExchange exchange;
  exchange.url = BaseUrlOf(link) + path;
  exchange.header_lines = {"Content-Type: application/json;charset=utf-8"};
  exchange.body = CompactJson(body);
  exchange.abort = abort;
  return RunHttpExchange(exchange);
}

int ChatClient::ReplyCode(const HttpResult& result, Json::Value* reply) {
  // Tested before the status, so that an oversized reply is not reported as a timeout when its
  // status is 0.
  if (result.body_too_large) return kUnreadableCode;
  if (result.status == 0) return kVOKChatRoomCodeTimeout;
  if (result.status != 200) return result.status;
  // The envelope's code counts only under HTTP 200: a 200 with {"code":403} gives 403, a plain
  // HTTP 403 gives 403 as well, and a 200 without an integer code gives 500.
  if (!ParseJsonObject(result.body, reply) || !(*reply)["code"].isInt()) return kUnreadableCode;
  return (*reply)["code"].asInt();
}

// False means the entry was refused on the spot and no enter callback follows from it. The room
// goes into the map before the request is queued, so a second entry to the same id is refused
// while the first is under way.
bool ChatClient::Enter(int64_t room_id, const standin::EnterRecord& entry) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ++enter_count_;
    last_enter_ = entry;
    // The exchange clears the flag as it reads it, so one entry is refused. Like the count and the
    // record above, this comes before the checks, so an entry that is invalid anyway uses it up
    // too.
    if (std::exchange(refuse_next_enter_, false)) return false;
    if (!initialized_ || entry.address.empty() || entry.accid.empty() || entry.token.empty() ||
        rooms_.count(room_id) != 0) {
      return false;
    }
    auto room = std::make_unique<Room>();
    room->id = room_id;
    room->accid = entry.accid;
    room->nick = entry.nick.empty() ? entry.accid : entry.nick;
    // The room is not yet marked entered and has no session, so a Send before Admit is answered
    // with "not in room".
    rooms_[room_id] = std::move(room);
  }
  return Request([this, room_id, entry](TransferAbort* abort) { RunEntry(room_id, entry, abort); });
}

// Tries the addresses in order and lets the first that answers decide, even if it refuses. If the
// first of three is silent and the second answers 403, the result is 403 with the second as link,
// and the third is not asked.
int ChatClient::AskToEnter(const standin::EnterRecord& entry, TransferAbort* abort,
                           std::string* link, Json::Value* reply) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Local mode makes up a session that passes IsSessionId. Taking the first address is valid
    // because Enter refuses an empty list.
    if (local_) {
      *link = entry.address.front();
      (*reply)["session"] = "local";
      // Each entry uses up one scripted code: after {403, 404} the first entry gets 403, the
      // second 404 and later ones succeed.
      if (enter_codes_.empty()) return kVOKChatRoomCodeOk;
      const int code = enter_codes_.front();
      enter_codes_.erase(enter_codes_.begin());
      return code;
    }
  }
  Json::Value body;
  body["roomId"] = Json::Int64(entry.room_id);
  body["appKey"] = entry.app_key;
  body["accid"] = entry.accid;
  body["token"] = entry.token;
  body["nick"] = entry.nick;
  Json::Value negotiation;
  // Text that is not a JSON object is left out, and the entry goes on without it.
  if (ParseJsonObject(entry.negotiation_json, &negotiation)) body["negotiation"] = negotiation;
  for (const std::string& address : entry.address) {
    const HttpResult result = Post(address, "/chatroom/enter", body, abort);
    if (result.status == 0 && !result.body_too_large) continue;  // the next address
    *link = address;
    return ReplyCode(result, reply);
  }
  return kVOKChatRoomCodeTimeout;
}

void ChatClient::RunEntry(int64_t room_id, const standin::EnterRecord& entry,
                          TransferAbort* abort) {
  ChatRoomMemberInfo member;
  member.room_id = room_id;
  member.account_id = entry.accid;
  member.nick = entry.nick.empty() ? entry.accid : entry.nick;
  std::string link;
  Json::Value reply;
  int code = AskToEnter(entry, abort, &link, &reply);
  // Success without a usable session name is turned into a failure, as no later request could name
  // the membership.
  if (code == kVOKChatRoomCodeOk && !IsSessionId(reply["session"])) code = kUnreadableCode;
  if (code != kVOKChatRoomCodeOk) {
    // Forgotten before the steps are delivered, since Enter refuses a room still in the map and
    // the application may want to try again from its callback.
    Forget(room_id);
    DeliverSteps(room_id, code, RoomOf(reply, room_id), member);
    return;
  }
  const std::string session = reply["session"].asString();
  stopped_polls_.JoinAll();  // of rooms left earlier, here rather than on the caller's thread
  if (!Admit(room_id, link, session)) {
    // Left while entering: the server has the member all the same, so it is told.
    if (!IsLocal()) {
      Json::Value body;
      body["session"] = session;
      Post(link, "/chatroom/exit", body, abort);
    }
    return;
  }
  DeliverSteps(room_id, code, RoomOf(reply, room_id), member);
}

bool ChatClient::Admit(int64_t room_id, const std::string& link, const std::string& session) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto found = rooms_.find(room_id);
  // The mutex was free during the exchange, so the room may have been left by now and has to be
  // looked up again.
  if (found == rooms_.end()) return false;
  Room& room = *found->second;
  room.entered = true;
  room.link = link;
  room.session = session;
  if (!local_) {
    room.poll_stop = std::make_shared<TransferAbort>();
    // The thread gets copies of the link and session and a share of the stop handle. It must not
    // use the Room, which Forget may destroy while the poll still runs.
    room.poll = std::thread(&ChatClient::PollLoop, this, room_id, link, session, room.poll_stop);
  }
  return true;
}

bool ChatClient::IsLocal() {
  std::lock_guard<std::mutex> hold(mutex_);
  return local_;
}

// A refusal with 403 reports all five steps, and only the last carries 403. A timeout reports
// four: connect-over and auth-over both carry the timeout code, and authing is skipped.
void ChatClient::DeliverSteps(int64_t room_id, int last_code, const ChatRoomInfo& room,
                              const ChatRoomMemberInfo& member) {
  // An address that never answered ends the connection step; otherwise the room answers.
  const bool unreachable = last_code == kVOKChatRoomCodeTimeout;
  const std::pair<VOKChatRoomEnterStep, int> steps[] = {
      {kVOKChatRoomEnterStepInit, kVOKChatRoomCodeOk},
      {kVOKChatRoomEnterStepServerConnecting, kVOKChatRoomCodeOk},
      {kVOKChatRoomEnterStepServerConnectOver, unreachable ? last_code : kVOKChatRoomCodeOk},
      {kVOKChatRoomEnterStepRoomAuthing, kVOKChatRoomCodeOk},
      {kVOKChatRoomEnterStepRoomAuthOver, last_code},
  };
  for (const auto& [step, code] : steps) {
    if (unreachable && step == kVOKChatRoomEnterStepRoomAuthing) continue;
    // The step and code are copied by name because structured bindings cannot be captured directly
    // before C++20.
    Deliver([room_id, step = step, code = code, room, member](const Callbacks& callbacks) {
      if (callbacks.enter) callbacks.enter(room_id, step, code, room, member);
    });
  }
}

bool ChatClient::Forget(int64_t room_id, const TransferAbort* poll) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = rooms_.find(room_id);
    if (found == rooms_.end()) return false;
    Room& room = *found->second;
    // The stop handle identifies one stay in a room. A late poll from an earlier stay therefore
    // cannot remove a room entered again under the same id.
    if (poll && (room.poll_stop.get() != poll || poll->aborted())) return false;
    if (room.poll_stop) room.poll_stop->Abort();
    // Moved out before the erase, because destroying a std::thread that is still joinable ends the
    // process. It is not joined here, as the caller may be that very thread.
    stopped_polls_.Add(std::move(room.poll));
    rooms_.erase(found);
  }
  // Wakes a poll sleeping between retries. Its stop was set under the mutex, so the wait cannot
  // miss it.
  changed_.notify_all();
  return true;
}

void ChatClient::DeliverExit(int64_t room_id, int code, int reason) {
  // Sent without a poll: Forget has already aborted the one that served the room, and Deliver
  // would drop the report on its account.
  Deliver([room_id, code, reason](const Callbacks& callbacks) {
    VOKChatRoomExitReasonInfo info;
    info.code = reason;
    if (callbacks.exit) callbacks.exit(room_id, code, info);
  });
}

void ChatClient::Exit(int64_t room_id) {
  std::string link;
  std::string session;
  bool local = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = rooms_.find(room_id);
    if (found == rooms_.end()) return;
    // Copied now because Forget destroys the room, while the request still needs both to tell the
    // server.
    link = found->second->link;
    session = found->second->session;
    local = local_;
  }
  Forget(room_id);
  Request([this, room_id, link, session, local](TransferAbort* abort) {
    // An empty session means the entry is still under way. RunEntry then finds the room gone and
    // tells the server itself.
    if (!local && !session.empty()) {
      Json::Value body;
      body["session"] = session;
      Post(link, "/chatroom/exit", body, abort);  // the room is left whatever the server says
    }
    DeliverExit(room_id, kVOKChatRoomCodeOk, kVOKChatRoomExitReasonExit);
  });
}

void ChatClient::Send(int64_t room_id, const std::string& text) {
  ChatRoomMessage message;
  message.room_id = room_id;
  Json::Value object;
  std::string why;
  const bool readable =
      ParseJsonObject(text, &object) && ReadMessage(object, false, &message, &why);
  // ReadMessage replaces the whole record, including any room id in the text, so the caller's room
  // is set again.
  message.room_id = room_id;
  std::string link, session, accid, nick;
  bool local = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Every text is recorded, also one that is refused below.
    sent_.push_back(text);
    auto found = rooms_.find(room_id);
    if (found != rooms_.end() && found->second->entered) {
      link = found->second->link;
      session = found->second->session;
      accid = found->second->accid;
      nick = found->second->nick;
    }
    local = local_;
  }
  auto ack = [this, room_id](int code, const ChatRoomMessage& record) {
    Deliver([room_id, code, record](const Callbacks& callbacks) {
      if (callbacks.ack) callbacks.ack(room_id, code, record);
    });
  };
  // Refusals queue behind the sends before them, so acknowledgements keep the order of sending.
  auto refuse = [this, ack, message](int code) {
    Request([ack, message, code](TransferAbort*) { ack(code, message); });
  };
  if (!readable) {
    LogDropped("message to send", why.empty() ? "not a message text" : why);
    return refuse(kVOKChatRoomCodeBadMessage);
  }
  if (session.empty()) return refuse(kVOKChatRoomCodeNotInRoom);
  // The sender is taken from the membership, whatever the text itself named.
  message.from_id = accid;
  message.from_nick = nick;
  Request([this, ack, message, link, session, local](TransferAbort* abort) {
    ChatRoomMessage record = message;
    if (local) {
      record.timetag = NowMs();
      return ack(kVOKChatRoomCodeOk, record);
    }
    Json::Value body;
    body["session"] = session;
    body["msg"] = MessageJson(message, true);
    Json::Value reply;
    int code = ReplyCode(Post(link, "/chatroom/send", body, abort), &reply);
    std::string why;
    // The acknowledgement carries the server's record, which must have a nickname and time tag. If
    // it cannot be read, the code becomes 500 and the message goes back as it was sent.
    if (code == kVOKChatRoomCodeOk && !ReadMessage(reply["msg"], true, &record, &why)) {
      LogDropped("acknowledgement", why);
      code = kUnreadableCode;
      record = message;
    }
    ack(code, record);
  });
}

void ChatClient::UpdateRole(int64_t room_id, const std::string& nick,
                            const ChatRoom::UpdateMyRoomRoleCallback& cb) {
  std::string link, session;
  bool local = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    last_role_nick_ = nick;
    auto found = rooms_.find(room_id);
    if (found != rooms_.end() && found->second->entered) {
      link = found->second->link;
      session = found->second->session;
    }
    local = local_;
  }
  auto done = [this, room_id, cb](int code) {
    // The result goes to the callback given with this call, not to one of the registered ones.
    Deliver([room_id, code, cb](const Callbacks&) {
      if (cb) cb(room_id, code);
    });
  };
  if (session.empty()) {
    Request([done](TransferAbort*) { done(kVOKChatRoomCodeNotInRoom); });
    return;
  }
  Request([this, room_id, nick, link, session, local, done](TransferAbort* abort) {
    int code = kVOKChatRoomCodeOk;
    if (!local) {
      Json::Value body;
      body["session"] = session;
      body["nick"] = nick;
      Json::Value reply;
      code = ReplyCode(Post(link, "/chatroom/role", body, abort), &reply);
    }
    if (code == kVOKChatRoomCodeOk) {
      // The lock has to end before done runs, since Deliver takes the same mutex. The room is
      // looked up again because it may have been left during the exchange; later sends use the new
      // nickname.
      std::lock_guard<std::mutex> hold(mutex_);
      auto found = rooms_.find(room_id);
      if (found != rooms_.end()) found->second->nick = nick;
    }
    done(code);
  });
}

void ChatClient::DeliverItem(int64_t room_id, const Json::Value& item, const TransferAbort* poll) {
  ServerItem read;
  std::string why;
  if (!ReadItem(item, &read, &why)) return LogDropped("server item", why);
  // The room is the one being polled, not whatever the item names.
  read.message.room_id = room_id;
  switch (read.kind) {
    case ServerItem::kMessage:
      return Deliver(
          [room_id, message = read.message](const Callbacks& callbacks) {
            if (callbacks.receive) callbacks.receive(room_id, message);
          },
          poll);
    case ServerItem::kNotification:
      return Deliver(
          [room_id, notification = read.notification](const Callbacks& callbacks) {
            if (callbacks.notification) callbacks.notification(room_id, notification);
          },
          poll);
    // Without a poll, the exit is reported even if the room is not in the map.
    case ServerItem::kExit:
      // A poll's exit counts only while the room is still that poll's.
      if (!Forget(room_id, poll) && poll) return;
      return DeliverExit(room_id, read.code, read.reason);
    case ServerItem::kLinkCondition:
      return Deliver(
          [room_id, condition = read.reason](const Callbacks& callbacks) {
            if (callbacks.link)
              callbacks.link(room_id, static_cast<VOKChatRoomLinkCondition>(condition));
          },
          poll);
  }
}

void ChatClient::PollLoop(int64_t room_id, std::string link, std::string session,
                          std::shared_ptr<TransferAbort> stop) {
  const base::WaitRule::ScopedBusy joined;  // the next entry or the clean-up joins it
  // The poll counts as the library's work, but for its waits: the process's exit stops it where it
  // wakes from one (base/threading/exit_stop.h).
  const base::ExitStop::ScopedWork work(true);
  pthread_setname_np(pthread_self(), "chatroom_poll");
  HttpClient client;
  bool alive = true;
  while (!stop->aborted()) {
    HttpExchange exchange;
    // While the link is down the poll asks for no wait, so a server that is back answers at once
    // and the recovery is not held up for 20 seconds.
    exchange.url = BaseUrlOf(link) + "/chatroom/poll?session=" + session +
                   "&wait_ms=" + std::to_string(alive ? kPollWaitMs : 0);
    exchange.post = false;
    exchange.timeout_ms = kPollTimeoutMs;
    exchange.abort = stop.get();
    const HttpResult result = client.Run(exchange);
    // An aborted exchange looks like a failed one, and without this check leaving a room would go
    // on to report a dead link.
    if (stop->aborted()) return;
    Json::Value reply;
    const int code = ReplyCode(result, &reply);
    if (code == kUnknownSessionCode) {  // the server no longer knows the member
      if (Forget(room_id, stop.get()))
        DeliverExit(room_id, code, kVOKChatRoomExitReasonRoomInvalid);
      return;
    }
    const bool read = code == kVOKChatRoomCodeOk && reply["items"].isArray();
    // Only changes are reported. It starts as alive, so the results good, bad, bad, good give one
    // dead report after the second and one alive report after the fourth.
    if (read != alive) {
      alive = read;
      Json::Value condition;
      condition["kind"] = "link";
      condition["condition"] =
          alive ? kVOKChatRoomLinkConditionAlive : kVOKChatRoomLinkConditionDeadAndRetry;
      DeliverItem(room_id, condition, stop.get());
    }
    if (!read) {
      if (code == kUnreadableCode) LogDropped("poll reply", "unreadable");
      // Locals are destroyed in reverse order, so declaring the pause before the lock frees the
      // mutex first. A thread stopped on leaving the pause then does not keep the mutex locked.
      const base::ExitStop::ScopedPause waiting;  // left once the lock is
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait_for(lock, std::chrono::milliseconds(kPollRetryMs),
                        [&] { return stop->aborted(); });
      // Has no time limit: a held retry waits until the hold is lifted or the room is left.
      changed_.wait(lock, [&] { return !hold_poll_retries_ || stop->aborted(); });
      continue;
    }
    for (const Json::Value& item : reply["items"]) {
      // An exit item makes DeliverItem forget the room, which sets this stop, so the items after
      // it in the same reply are dropped.
      if (stop->aborted()) return;
      DeliverItem(room_id, item, stop.get());
    }
  }
}

// A room admitted earlier keeps the poll it has, or goes on without one; Admit looks at this once
// per entry.
void ChatClient::SetLocalServer(bool local) {
  std::lock_guard<std::mutex> hold(mutex_);
  local_ = local;
}

void ChatClient::HoldPollRetries(bool hold) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_poll_retries_ = hold;
  }
  changed_.notify_all();
}

void ChatClient::ScriptEnterCodes(const std::vector<int>& codes) {
  std::lock_guard<std::mutex> hold(mutex_);
  enter_codes_ = codes;
}

void ChatClient::RefuseNextEnter() {
  std::lock_guard<std::mutex> hold(mutex_);
  refuse_next_enter_ = true;
}

standin::EnterRecord ChatClient::LastEnter() {
  std::lock_guard<std::mutex> hold(mutex_);
  return last_enter_;
}

int ChatClient::EnterCount() {
  std::lock_guard<std::mutex> hold(mutex_);
  return enter_count_;
}

int ChatClient::HandedOnCount() {
  std::lock_guard<std::mutex> hold(mutex_);
  return handed_on_count_;
}

std::string ChatClient::LastRoleNick() {
  std::lock_guard<std::mutex> hold(mutex_);
  return last_role_nick_;
}

std::vector<std::string> ChatClient::SentMessages() {
  std::lock_guard<std::mutex> hold(mutex_);
  return sent_;
}

// Clears the records and scripted behaviour only. Rooms, callbacks and the local-server setting
// stay as they are.
void ChatClient::ResetJournal() {
  std::lock_guard<std::mutex> hold(mutex_);
  enter_codes_.clear();
  refuse_next_enter_ = false;
  hold_poll_retries_ = false;
  last_enter_ = standin::EnterRecord();
  enter_count_ = 0;
  handed_on_count_ = 0;
  last_role_nick_.clear();
  sent_.clear();
  ResetDroppedCount();
}

}  // namespace internal
}  // namespace vok_chatroom
