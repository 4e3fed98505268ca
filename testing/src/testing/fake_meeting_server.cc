/*
 * Plays the meeting service, its messaging server, a file store and the chat rooms on one loopback
 * HTTP server. Answer takes each request to the handler set for its path or else to BuiltInReply,
 * and wraps the result in a JSON envelope unless it brings a raw body. Commands travel the other
 * way: PushCommand addresses every logged-in messaging account, Queue stores the item, and a long
 * poll in ImPoll carries it out. State shared between requests is guarded by mutex_, which is not
 * recursive, so a method that locks must be called without it; changed_ wakes the polls and the
 * waiting callers.
 */
#include "testing/fake_meeting_server.h"

#include <json/json.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <utility>

#include "testing/fake_meeting_json.h"

namespace ov_testing {

namespace {

const char kAccountRet[] =
    R"({"accountId":"fake-account","accountToken":"fake-token","appKey":"fake-app",)"
    R"("imAppKey":"fake-im-app","lumrtcAppKey":"fake-rtc-app","imAccid":"fake-im-account",)"
    R"("imToken":"fake-im-token","personalRovorivId":"1000000001","shortId":"100001",)"
    R"("nickname":"Fake User","mobile":"13800000000"})";

// Shared by the join, guest join and create replies so that their ids agree. The uid 42 has to
// match the member in kInfoRet and FakeMeetingReactions::kAskingMemberUid.
#define FAKE_MEETING_FIELDS                                                                   \
  R"("rovorivId":"1000000001","rovorivUniqueId":"500","shortId":"100001",)"                   \
  R"("lumrtcAppKey":"fake-rtc-app","avRoomCName":"channel-500","avRoomCheckSum":"fake-sum",)" \
  R"("avRoomCid":"500","avRoomUid":42,"createTime":1700000000000,"sipCid":"sip-500",)"        \
  R"("chatRoomId":7000,"wbKey":"fake-wb-key","wbAccid":"fake-wb-account",)"                   \
  R"("wbToken":"fake-wb-token")"

const char kJoinRet[] =
    "{" FAKE_MEETING_FIELDS R"(,"duration":0,"audioAllMute":0,"attendeeRecordOn":false,)"
    R"("live":{"enable":false,"liveChatRoomEnable":true,"liveLayout":1}})";

// A guest has no login reply to take its account from, so the join itself hands out the account
// and its tokens.
const char kAnonJoinRet[] =
    "{" FAKE_MEETING_FIELDS R"(,"duration":0,"audioAllMute":0,"attendeeRecordOn":false,)"
    R"("appKey":"fake-app","imAppKey":"fake-im-app",)"
    R"("accountId":"fake-guest","accountToken":"fake-guest-token",)"
    R"("imAccid":"fake-guest-im","imToken":"fake-guest-im-token"})";

const char kCreateRet[] =
    "{" FAKE_MEETING_FIELDS R"(,"nickName":"Fake User","attendeeRecordOn":false})";

#undef FAKE_MEETING_FIELDS

// The unique id is a number here, unlike the text "500" in the join replies, because UniqueIdOf
// accepts only integers. Status 1 keeps the meeting in the pushed list.
const char kRoomItem[] =
    R"({"rovorivUniqueId":500,"rovorivId":"1000000001","subject":"Fake meeting",)"
    R"("password":"","extraData":"","startTime":1700000000000,"endTime":1700003600000,)"
    R"("createTime":1699990000000,"updateTime":1699990000000,"status":1,)"
    R"("settings":{"attendeeAudioOff":false,"attendeeRecordOn":false,"controls":[],)"
    R"("scene":{"code":"","roleTypes":[]}},"live":{"enable":false,"liveUrl":"",)"
    R"("liveWebAccessControlLevel":0}})";

// The meeting information of the pass-through "rovoriv/info": the meeting and its one member, the
// canned account, with the uid the canned join reply hands out.
const char kInfoRet[] =
    R"({"rovoriv":{"subject":"Fake meeting","password":"","hostAccountId":"fake-account",)"
    R"("focusAccountId":"","screenSharersAccountId":[],"shortId":"100001","audioAllMute":0,)"
    R"("joinControlType":1,"rovorivUniqueId":500,"sipCid":"sip-500",)"
    R"("startTime":1700000000000,"type":1,"endTime":0,"settings":{"allowSelfAudioOn":true,)"
    R"("attendeeRecordOn":false,"controls":[]},"live":{"enable":false,"state":0,)"
    R"("liveWebAccessControlLevel":0,"liveAVRoomUids":[]},"whiteboardAvRoomUid":[],)"
    R"("shareMode":0,"whiteboardOwnerImAccid":[],"extraData":""},)"
    R"("members":[{"accountId":"fake-account","nickName":"Fake User","avRoomUid":42,)"
    R"("audio":1,"video":1,"screenSharing":0,"clientType":4,"status":1,"roleType":2,)"
    R"("whiteBoardInteract":0,"memberTag":"","handsUps":[]}]})";

const char kGlobalConfigRet[] =
    R"({"deviceConfig":{"galleryPageSize":16},"focusSwitchInterval":5,"functionConfigs":{)"
    R"("beauty":{"status":1},"rovorivLive":{"status":1},"whiteboard":{"status":1},)"
    R"("rovorivRecord":{"status":1,"config":{"rovorivRecordAudioEnable":true,)"
    R"("rovorivRecordVideoEnable":true,"rovorivRecordMode":0}},"chatroom":{"status":1},)"
    R"("sip":{"status":0}}})";

// Built on first use and never freed, so a request answered during process exit still finds it.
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

// The command paths the IM pass-through carries (an empty "ret": the envelope has none).
const std::map<std::string, std::string>& CannedCommandRets() {
  static const auto* const rets = new std::map<std::string, std::string>{
      {"rovoriv/info", kInfoRet},
      {"rovoriv/delete", ""},
      {"rovoriv/control/member", ""},
      {"rovoriv/control/host", ""},
      {"rovoriv/invite", ""},
      {"rovoriv/invite/list", "[]"},
      {"rovoriv/live/startByHost", ""},
      {"rovoriv/live/endByHost", ""},
      {"rovoriv/live/updateDuringOnLiveByHost", ""},
  };
  return *rets;
}

// The canned "ret" of a REST or command path; false for an unknown path.
bool CannedRet(const std::string& path, std::string* ret) {
  // The first map that has the path wins. For an unknown path the caller's text is left untouched.
  for (const auto* rets : {&CannedRets(), &CannedCommandRets()}) {
    auto found = rets->find(path);
    if (found == rets->end()) continue;
    *ret = found->second;
    return true;
  }
  return false;
}

// Quotes text for the hand-built envelope. Bytes from 0x20 up pass unchanged apart from the quote
// and the backslash, so UTF-8 survives; the loop uses unsigned char because a signed byte above
// 0x7f would compare as a control character.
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
          // Six characters and the closing zero fit: byte 1 is written as a backslash followed by
          // u0001.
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

// The salt the client appends to a password before digesting it.
const char kPasswordSalt[] = "Wx8r";

// Gives lower-case hex, two digits for each digest byte, so 32 for MD5. PasswordLogin compares the
// text exactly, so the case matters.
std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// A missing member and one of another type both read as empty, which callers treat as not given.
std::string StringMember(const Json::Value& object, const char* name) {
  const Json::Value& value = object[name];
  return value.isString() ? value.asString() : std::string();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decoded value of `name` in a query text, or empty.
std::string QueryValue(const std::string& query, const std::string& name) {
  size_t start = 0;
  // Once the last pair is done, start is one past the size, which ends the loop; an empty query is
  // looked at once and matches nothing.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    // The equals sign is part of the comparison, so asking for "session" does not match
    // "session_id=1". The first match wins.
    if (pair.compare(0, name.size() + 1, name + "=") == 0) {
      const std::string raw = pair.substr(name.size() + 1);
      std::string value;
      for (size_t i = 0; i < raw.size(); ++i) {
        // An escape needs two hex digits after it, else the percent sign stays as it is. For
        // example, "%41" gives 4 * 16 + 1 = 65, the letter A, and "a%20b+c" becomes "a b c".
        if (raw[i] == '%' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 &&
            HexValue(raw[i + 2]) >= 0) {
          value += static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
          i += 2;
        } else {
          value += raw[i] == '+' ? ' ' : raw[i];
        }
      }
      return value;
    }
    start = end + 1;
  }
  return std::string();
}

// Clears the ret so that the envelope has only the code and the message; callers with a result set
// it afterwards.
FakeMeetingReply CodeReply(int code, const std::string& msg) {
  FakeMeetingReply reply;
  reply.code = code;
  reply.msg = msg;
  reply.ret_json.clear();
  return reply;
}

// What a poll of a session that is not open gets at once.
constexpr int kImSessionEndedCode = 410;

// Two 32-bit draws make 16 hex digits, which with the closing zero fill the 17 characters. As a
// prefix they keep a session name of an earlier server from matching one of this server.
std::string RandomHex64() {
  std::random_device device;
  const uint64_t value = (static_cast<uint64_t>(device()) << 32) | device();
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

FakeMeetingServer::FakeMeetingServer(bool tls, int port)
    : im_session_prefix_(RandomHex64()),
      server_(LoopbackHttpServer::Options{tls, false, false, port}) {
  server_.HandleDefault([this](const RecordedHttpRequest& request) { return Answer(request); });
  // The polls held open end as the server stops: destroyed, or at the exit.
  server_.OnStop([this] {
    {
      // Set under the lock so that a poll between checking its condition and going to sleep can't
      // miss the notice that follows.
      std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    chat_rooms_.Stop();
  });
  Json::Value canned;
  // The schedule starts with the canned meeting, which the first SeedMeeting call removes.
  if (ParseJsonObject(kRoomItem, &canned)) meetings_.push_back(canned);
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

const std::vector<std::string>& FakeMeetingServer::KnownCommandPaths() {
  static const auto* const paths = [] {
    auto* list = new std::vector<std::string>;
    for (const auto& entry : CannedCommandRets()) list->push_back(entry.first);
    return list;
  }();
  return *paths;
}

FakeMeetingReply FakeMeetingServer::CannedReply(const std::string& rest_path) {
  FakeMeetingReply reply;
  CannedRet(rest_path, &reply.ret_json);
  return reply;
}

// The same reply is given to each request until the path is set again or ResetReplies is called.
// It also bypasses the built-in work: a reply set for "rovoriv/schedule/create" stores no meeting.
void FakeMeetingServer::SetReply(const std::string& rest_path, FakeMeetingReply reply) {
  SetHandler(rest_path, [reply](const RecordedHttpRequest&) { return reply; });
}

// The key is what Answer looks up: the path without kPathPrefix for a REST path, the full path
// such as "/im/login" for the others.
void FakeMeetingServer::SetHandler(const std::string& rest_path, FakeMeetingHandler handler) {
  std::lock_guard<std::mutex> hold(mutex_);
  handlers_[rest_path] = std::move(handler);
}

// Also removes what FakeMeetingReactions installed. Holds, users, members and queued items stay.
void FakeMeetingServer::ResetReplies() {
  std::lock_guard<std::mutex> hold(mutex_);
  handlers_.clear();
}

void FakeMeetingServer::HoldReplies(const std::string& rest_path, size_t count, size_t first) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (count == 0) {
    holds_.erase(rest_path);
    return;
  }
  // `first` counts from 1, and 0 means the same as 1. With first 3 and count 2, two replies pass
  // and the third and fourth are held.
  holds_[rest_path] = HeldReplies{first > 0 ? first - 1 : 0, count};
}

// Each call uses up one step of the hold, a reply let through or a reply held, so it must be
// called once per answered request.
bool FakeMeetingServer::TakeHold(const std::string& key) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto found = holds_.find(key);
  if (found == holds_.end()) return false;
  HeldReplies& held = found->second;
  if (held.pass > 0) {
    --held.pass;
    return false;
  }
  // The entry goes with its last held reply; `held` refers into it and must not be used after
  // this.
  if (--held.count == 0) holds_.erase(found);
  return true;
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

// The message is escaped but ret_json goes in as it stands, so it has to be JSON text already. A
// refused edit gives {"code":404,"msg":"no such meeting"}.
std::string FakeMeetingServer::EnvelopeText(const FakeMeetingReply& reply) {
  std::string text =
      "{\"code\":" + std::to_string(reply.code) + ",\"msg\":" + JsonString(reply.msg);
  if (!reply.ret_json.empty()) text += ",\"ret\":" + reply.ret_json;
  return text + "}";
}

// A handler comes before any built-in behaviour, and only a path known to neither gets an HTTP
// 404. Refusals such as a wrong password are codes inside the envelope.
ScriptedHttpReply FakeMeetingServer::Answer(const RecordedHttpRequest& request) {
  const std::string prefix = kPathPrefix;
  const bool rest = request.path.compare(0, prefix.size(), prefix) == 0;
  const std::string key = rest ? request.path.substr(prefix.size()) : request.path;
  FakeMeetingHandler handler;
  {
    // The handler is copied out and run after the lock is released, since handlers push commands
    // and store states, which lock the mutex themselves.
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = handlers_.find(key);
    if (found != handlers_.end()) handler = found->second;
  }
  FakeMeetingReply reply;
  if (handler) {
    reply = handler(request);
  } else if (!BuiltInReply(request, &reply)) {
    ScriptedHttpReply not_found;
    not_found.status = 404;
    not_found.reason = "Not Found";
    not_found.body = "no such path";
    return not_found;
  }
  // Starts from the reply's own transport settings, so a scripted status or header is kept while
  // the body is filled in here.
  ScriptedHttpReply answer = reply.transport;
  answer.headers.emplace_back("Content-Type", "application/json;charset=utf-8");
  answer.body = reply.use_raw_body ? reply.raw_body : EnvelopeText(reply);
  // Asked after the reply is built, so a held request has already had its effects, and a request
  // for an unknown path uses up no hold.
  if (TakeHold(key)) answer.hold = true;
  return answer;
}

bool FakeMeetingServer::BuiltInReply(const RecordedHttpRequest& request, FakeMeetingReply* reply) {
  const std::string prefix = kPathPrefix;
  const std::string& path = request.path;
  if (path.compare(0, prefix.size(), prefix) == 0)
    return RestReply(path.substr(prefix.size()), request, reply);
  if (FakeChatRooms::Handles(path)) {
    // The chat rooms write their own envelope, with fields beside "code" and no "ret", so their
    // text is sent unwrapped.
    reply->use_raw_body = true;
    reply->raw_body = chat_rooms_.Answer(request, server_.BaseUrl());
    return true;
  }
  if (path == "/im/login") {
    *reply = ImLogin(request);
  } else if (path == "/im/logout") {
    *reply = ImLogout(request);
  } else if (path == "/im/poll") {
    *reply = ImPoll(request);
  } else if (path == "/depo/upload") {
    *reply = Upload(request);
  } else if (path == "/control/push") {
    // Pushes a command by HTTP, for a caller that can't reach this object. A type or subtype that
    // is not an integer counts as 0, and missing data reaches PushCommand as "null", which it
    // replaces with an empty object.
    Json::Value command;
    if (!ParseJsonObject(request.body, &command)) {
      *reply = CodeReply(400, "unreadable body");
      return true;
    }
    PushCommand(command["type"].isInt() ? command["type"].asInt() : 0,
                command["subType"].isInt() ? command["subType"].asInt() : 0,
                CompactJson(command["data"]));
    *reply = CodeReply(200, "success");
  } else {
    return StoredFile(path, reply);
  }
  return true;
}

// The order matters: cases that depend on stored state come first, because most of these paths
// also have a canned reply that would hide it. False means the path is unknown.
bool FakeMeetingServer::RestReply(const std::string& rest_path, const RecordedHttpRequest& request,
                                  FakeMeetingReply* reply) {
  if (rest_path == "rovoriv/chatRoom/linkAddr") {
    *reply = FakeMeetingReply();
    // Gives the server's own address in place of the canned one, so that the chat-room client
    // comes back here.
    reply->ret_json = FakeChatRooms::LinkAddrRet(server_.BaseUrl());
    return true;
  }
  // A lock that can be released early, because PasswordLogin, ScheduleReply and MeetingInfo each
  // take the mutex themselves.
  std::unique_lock<std::mutex> lock(mutex_);
  // Until a user is seeded, any name and password get the canned account.
  if (rest_path == "account/loginByUsernamePassword" && !users_.empty()) {
    lock.unlock();
    *reply = PasswordLogin(request);
    return true;
  }
  if (rest_path == "account/login" && expired_tokens_.count(request.Header("accountToken")) != 0) {
    *reply = CodeReply(401, "account token expired");
    return true;
  }
  lock.unlock();
  // Has to come before the canned replies, which also list the schedule paths and would answer
  // without touching the stored meetings.
  if (ScheduleReply(rest_path, request, reply)) return true;
  if (rest_path == "rovoriv/info") {
    // Adds the time spent building this reply to a running total, measured on a clock that does
    // not jump when the system time is set.
    const auto started = std::chrono::steady_clock::now();
    *reply = MeetingInfo(request);
    info_build_ns_.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - started)
                                 .count());
    return true;
  }
  if (!CannedRets().count(rest_path) && !CannedCommandRets().count(rest_path)) return false;
  *reply = CannedReply(rest_path);
  return true;
}

FakeMeetingReply FakeMeetingServer::MeetingInfo(const RecordedHttpRequest& request) {
  // The asking account is the meeting's own member, with the uid the join replies hand out (an
  // anonymous guest included), so the information agrees with the join.
  FakeMeetingReply reply = CannedReply("rovoriv/info");
  const std::string asking = request.Header("accountId");
  Json::Value ret;
  // Without an "accountId" header the canned information goes out as it is, without added members,
  // patch or states.
  if (asking.empty() || !ParseJsonObject(reply.ret_json, &ret)) return reply;
  ret["members"][0]["accountId"] = asking;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const std::string& text : members_) {
      Json::Value member;
      if (ParseJsonObject(text, &member)) ret["members"].append(member);
    }
    Json::Value patch;
    if (ParseJsonObject(meeting_patch_, &patch)) {
      // Each patched key replaces the whole value, so a patch with "settings" has to bring all the
      // settings it wants kept.
      for (const std::string& key : patch.getMemberNames()) ret["rovoriv"][key] = patch[key];
    }
    // Done last, after the asking account is named and the added members are in, so that states
    // from accepted commands win over the members' own texts.
    ApplyMemberMediaStates(&ret["members"]);
  }
  Json::Value body;
  // A nonzero "avRoomUid" asks for one member; 0 or none asks for the whole meeting.
  const bool single = ParseJsonObject(request.body, &body) && body["avRoomUid"].isIntegral() &&
                      body["avRoomUid"].asUInt64() != 0;
  std::vector<PendingCommand> to_push;
  if (!single) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Only the second whole-meeting request of an account sets off the commands kept by
    // PushAfterJoin; requests for one member don't count. The list is not used up, so another
    // account's second request sends it again.
    if (++info_requests_[asking] == 2) to_push = after_join_;
  }
  // Outside the lock, because PushCommand takes it. The commands are queued before this reply goes
  // out.
  for (const PendingCommand& command : to_push)
    PushCommand(command.type, command.sub_type, command.data_json);
  if (single) {
    Json::Value only(Json::arrayValue);
    for (const Json::Value& member : ret["members"]) {
      if (member["avRoomUid"].asUInt64() == body["avRoomUid"].asUInt64()) only.append(member);
    }
    // A uid that nobody has gives an empty member list, not an error.
    ret["members"] = only;
  }
  reply.ret_json = CompactJson(ret);
  return reply;
}

FakeMeetingReply FakeMeetingServer::PasswordLogin(const RecordedHttpRequest& request) {
  Json::Value body;
  if (!ParseJsonObject(request.body, &body)) return CodeReply(400, "unreadable body");
  const std::string username = StringMember(body, "username");
  const std::string digest = StringMember(body, "password");
  std::lock_guard<std::mutex> hold(mutex_);
  for (const FakeMeetingUser& user : users_) {
    // The client sends the digest of password and salt, so the same is computed here from the
    // seeded plain password. The search goes on after a mismatch, so one name may be seeded with
    // two passwords.
    if (user.username != username || Md5Hex(user.password + kPasswordSalt) != digest) continue;
    FakeMeetingReply reply = CannedReply("account/loginByUsernamePassword");
    // A user seeded without an account of its own logs in as the canned one.
    if (!user.account_ret.empty()) reply.ret_json = user.account_ret;
    return reply;
  }
  return CodeReply(401, "wrong user name or password");
}

FakeMeetingReply FakeMeetingServer::ImLogin(const RecordedHttpRequest& request) {
  Json::Value body;
  if (!ParseJsonObject(request.body, &body)) return CodeReply(400, "unreadable body");
  const std::string accid = StringMember(body, "accid");
  std::lock_guard<std::mutex> hold(mutex_);
  // Checked before the account and token, so a refusal set by RefuseImLogin applies to every
  // readable login until it is set back to 0.
  if (im_refusal_ != 0) return CodeReply(im_refusal_, "login refused");
  if (accid.empty() || StringMember(body, "token").empty())
    return CodeReply(302, "account or token missing");
  // The account is listed once however many sessions it opens, so PushCommand queues a command for
  // it once and Queue copies it to each session.
  if (std::find(im_accounts_.begin(), im_accounts_.end(), accid) == im_accounts_.end())
    im_accounts_.push_back(accid);
  // The counter only grows, so a closed session's name is not given out again and a late poll with
  // it gets code 410.
  const std::string session = im_session_prefix_ + "-" + std::to_string(++im_sessions_opened_);
  im_sessions_[session].accid = accid;
  FakeMeetingReply reply = CodeReply(200, "success");
  Json::Value ret;
  ret["session"] = session;
  reply.ret_json = CompactJson(ret);
  return reply;
}

FakeMeetingReply FakeMeetingServer::ImLogout(const RecordedHttpRequest& request) {
  Json::Value body;
  ParseJsonObject(request.body, &body);
  CloseImSessions(StringMember(body, "accid"), StringMember(body, "session"));
  // Success is also the answer when no open session matched, so a repeated logout does no harm.
  return CodeReply(200, "success");
}

// An empty `session` closes all sessions of the account, a name only that one. Items still queued
// in a closed session are lost with it.
void FakeMeetingServer::CloseImSessions(const std::string& accid, const std::string& session) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool account_open = false;
  for (auto it = im_sessions_.begin(); it != im_sessions_.end();) {
    if (it->second.accid == accid && (session.empty() || it->first == session)) {
      it = im_sessions_.erase(it);
    } else {
      // Remembers that another session of the account is still open: with two sessions, closing
      // one keeps the account in the list and the commands coming.
      account_open = account_open || it->second.accid == accid;
      ++it;
    }
  }
  if (!account_open) {
    im_accounts_.erase(std::remove(im_accounts_.begin(), im_accounts_.end(), accid),
                       im_accounts_.end());
  }
  lock.unlock();
  changed_.notify_all();  // the closed sessions' held polls end now
}

FakeMeetingReply FakeMeetingServer::ImPoll(const RecordedHttpRequest& request) {
  const std::string accid = QueryValue(request.query, "accid");
  const std::string asked = QueryValue(request.query, "wait_ms");
  // Clamped to 0 up to kMaxPollWaitMs. Text without a leading number reads as 0, so that poll
  // returns at once with what is queued.
  const int wait_ms = asked.empty()
                          ? kMaxPollWaitMs
                          : std::min(std::max(std::atoi(asked.c_str()), 0), kMaxPollWaitMs);
  const std::string session = QueryValue(request.query, "session");
  std::unique_lock<std::mutex> lock(mutex_);
  // The named session's queue while it is open (null once it closed); without a name the
  // account's own.
  const auto queue = [&]() -> std::deque<std::string>* {
    // The account's own queue is created on first use, so a poll without a session name is never
    // told that its session ended.
    if (session.empty()) return &im_queues_[accid];
    auto found = im_sessions_.find(session);
    return found != im_sessions_.end() && found->second.accid == accid ? &found->second.queue
                                                                       : nullptr;
  };
  // The queue is looked up anew at each use instead of being kept, since the wait releases the
  // mutex and a logout may erase the session meanwhile.
  if (!queue()) return CodeReply(kImSessionEndedCode, "session ended");
  ++polls_waiting_[accid];
  // Lets WaitForPoll and WaitUntilPushesTaken see that a poll is now open.
  changed_.notify_all();
  changed_.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] {
    std::deque<std::string>* items = queue();
    // Ends the wait on an item, a closed session or a stopping server; a stop, like a timeout,
    // gives an empty item list with code 200.
    return stopping_ || !items || !items->empty();
  });
  --polls_waiting_[accid];
  std::deque<std::string>* taken = queue();
  if (!taken) return CodeReply(kImSessionEndedCode, "session ended");
  std::string items;
  // The items are JSON texts already, so they are joined with commas and not quoted again.
  for (const std::string& item : *taken) items += (items.empty() ? "" : ",") + item;
  // Emptied under the same lock that read it, so two polls of one queue can't both get an item.
  taken->clear();
  FakeMeetingReply reply = CodeReply(200, "success");
  reply.use_raw_body = true;
  reply.raw_body = R"({"code":200,"items":[)" + items + "]}";
  return reply;
}

FakeMeetingReply FakeMeetingServer::Upload(const RecordedHttpRequest& request) {
  std::lock_guard<std::mutex> hold(mutex_);
  files_.push_back(request.body);
  FakeMeetingReply reply = CodeReply(200, "success");
  reply.use_raw_body = true;
  Json::Value body;
  body["code"] = 200;
  // The number is the count after adding, so the first file is 1 and StoredFile reads it back from
  // index 0.
  body["url"] = server_.BaseUrl() + "/depo/files/" + std::to_string(files_.size());
  reply.raw_body = CompactJson(body);
  return reply;
}

bool FakeMeetingServer::StoredFile(const std::string& path, FakeMeetingReply* reply) {
  const std::string prefix = "/depo/files/";
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  // Text that does not start with a number reads as 0, which is refused below along with numbers
  // past the last file.
  const size_t number = std::strtoul(path.c_str() + prefix.size(), nullptr, 10);
  std::lock_guard<std::mutex> hold(mutex_);
  if (number == 0 || number > files_.size()) return false;
  *reply = FakeMeetingReply();
  reply->use_raw_body = true;
  reply->raw_body = files_[number - 1];
  return true;
}

void FakeMeetingServer::SeedUser(const FakeMeetingUser& user) {
  std::lock_guard<std::mutex> hold(mutex_);
  users_.push_back(user);
}

// Affects only "account/login", which then answers 401 for the token; other paths don't look at
// it.
void FakeMeetingServer::ExpireAccountToken(const std::string& token) {
  std::lock_guard<std::mutex> hold(mutex_);
  expired_tokens_.insert(token);
}

void FakeMeetingServer::RefuseImLogin(int code) {
  std::lock_guard<std::mutex> hold(mutex_);
  im_refusal_ = code;
}

// Each open session of the account gets its own copy, so one session's poll does not take the item
// from another. With none open it goes to the account's queue, which only a poll without a session
// name reads.
void FakeMeetingServer::Queue(const std::string& accid, const std::string& item_json) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    bool queued = false;
    for (auto& open : im_sessions_) {
      if (open.second.accid != accid) continue;
      open.second.queue.push_back(item_json);
      queued = true;
    }
    if (!queued) im_queues_[accid].push_back(item_json);
  }
  changed_.notify_all();
}

void FakeMeetingServer::PushMessage(const std::string& accid, const std::string& body,
                                    const std::string& sender) {
  Json::Value item;
  item["kind"] = "msg";
  item["sender"] = sender;
  // The body is carried as a JSON string, so a command inside it is escaped once more and the
  // client has to parse twice.
  item["body"] = body;
  Queue(accid, CompactJson(item));
}

void FakeMeetingServer::PushKickout(const std::string& accid, int client_type, int reason) {
  Json::Value item;
  item["kind"] = "kickout";
  item["clientType"] = client_type;
  item["reason"] = reason;
  Queue(accid, CompactJson(item));
}

// Only tells the client that it is disconnected; the session stays open here. EndImSessions is
// what closes it.
void FakeMeetingServer::PushDisconnect(const std::string& accid) {
  Queue(accid, R"({"kind":"disconnect"})");
}

void FakeMeetingServer::PushRelogin(const std::string& accid, int code, int step) {
  Json::Value item;
  item["kind"] = "relogin";
  item["code"] = code;
  item["step"] = step;
  Queue(accid, CompactJson(item));
}

// Adding an account that is already there replaces its text in place and keeps its position in the
// member list.
void FakeMeetingServer::AddMember(const std::string& member_json) {
  Json::Value added;
  const bool parsed = ParseJsonObject(member_json, &added);
  std::lock_guard<std::mutex> hold(mutex_);
  if (!parsed) {
    // Text that can't be read is stored without a position, so it can't be replaced or removed by
    // account, and MeetingInfo and Members skip it.
    members_.push_back(member_json);
    return;
  }
  // The key is the JSON text of the id, so the text "7" and the number 7 are different members,
  // and all members without an id share the key null. emplace leaves an existing entry alone and
  // returns it.
  const auto known = member_positions_.emplace(CompactJson(added["accountId"]), members_.size());
  if (known.second)
    members_.push_back(member_json);
  else
    members_[known.first->second] = member_json;
}

void FakeMeetingServer::RemoveMember(const std::string& account_id) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Built the same way as in AddMember, quotes included, or the lookup would not match.
  auto known = member_positions_.find(CompactJson(Json::Value(account_id)));
  if (known == member_positions_.end()) return;
  const size_t position = known->second;
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(position));
  member_positions_.erase(known);
  // Forgets the states as well, so an account added again starts from its new text.
  member_media_.erase(account_id);
  // Closes the gap left by the erased entry: with positions 0, 1 and 2, removing 1 turns 2 into 1.
  // Without this a later replacement would hit the wrong member.
  for (auto& account_position : member_positions_) {
    if (account_position.second > position) --account_position.second;
  }
}

// Gives only the members added through AddMember, with their stored states; OwnMember gives the
// asking account's.
std::vector<Json::Value> FakeMeetingServer::Members() {
  std::lock_guard<std::mutex> hold(mutex_);
  Json::Value members(Json::arrayValue);
  for (const std::string& text : members_) {
    Json::Value member;
    if (ParseJsonObject(text, &member)) members.append(member);
  }
  ApplyMemberMediaStates(&members);
  return std::vector<Json::Value>(members.begin(), members.end());
}

void FakeMeetingServer::PushAfterJoin(int type, int sub_type, const std::string& data_json) {
  std::lock_guard<std::mutex> hold(mutex_);
  after_join_.push_back({type, sub_type, data_json});
}

// Replaces the whole patch, including a host that ChangeHost wrote into it.
void FakeMeetingServer::PatchMeeting(const std::string& rovoriv_json) {
  std::lock_guard<std::mutex> hold(mutex_);
  meeting_patch_ = rovoriv_json;
}

void FakeMeetingServer::PushCommand(int type, int sub_type, const std::string& data_json) {
  Json::Value command;
  command["type"] = type;
  command["subType"] = sub_type;
  Json::Value data;
  // Data that is not a JSON object is sent as an empty one, so the command always carries a "data"
  // object.
  command["data"] = ParseJsonObject(data_json, &data) ? data : Json::Value(Json::objectValue);
  // Works on a copy of the account list, because PushMessage locks the mutex again for each
  // account. With nobody logged in the command goes nowhere.
  for (const std::string& accid : ImAccounts()) PushMessage(accid, CompactJson(command));
}

void FakeMeetingServer::EndImSessions(const std::string& accid) { CloseImSessions(accid, ""); }

std::vector<std::string> FakeMeetingServer::ImAccounts() {
  std::lock_guard<std::mutex> hold(mutex_);
  return im_accounts_;
}

// Returns at once when a poll is already open, and false if none opens within the time.
bool FakeMeetingServer::WaitForPoll(const std::string& accid, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return polls_waiting_[accid] > 0; });
}

// An empty queue alone is not enough: a poll must be open again too. A client that handles its
// items before polling anew has then dealt with them.
bool FakeMeetingServer::WaitUntilPushesTaken(const std::string& accid, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto all_taken = [&] {
    if (!im_queues_[accid].empty()) return false;
    for (const auto& open : im_sessions_) {
      if (open.second.accid == accid && !open.second.queue.empty()) return false;
    }
    return true;
  };
  // ImPoll gives no notice when it takes the items; the notice of the client's next poll is what
  // makes this check run again.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return all_taken() && polls_waiting_[accid] > 0; });
}

}  // namespace ov_testing
