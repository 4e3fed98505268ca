/*
 * Keeps one messaging session with a server: logins, pass-through requests, storage transfers and
 * a long poll for pushed events. Requests and transfers each have their own thread and report
 * through the callback thread, while events a poll reads are reported on the poll's thread. mutex_
 * guards the shared state and is released before a user callback runs; poll_delivery_mutex_ stays
 * held across such callbacks for polled and held pushes, so that ending a session can wait for
 * them. session_ends_ counts logouts and clean-ups, which tells a late login answer that its
 * session is over. Without Init, requests are dropped.
 */
#include "session.h"

#include <json/json.h>
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "base/threading/exit_stop.h"
#include "base/threading/wait_rule.h"
#include "bounded_json.h"
#include "depo_transfer.h"

namespace vok {
namespace internal {

namespace {

constexpr int kPollWaitMs = 20000;
// 10 s beyond the wait asked of the server (20000 + 10000 = 30000 ms), so a poll that is answered
// empty after the full wait still arrives before the client gives up.
constexpr long kPollTimeoutMs = kPollWaitMs + 10000;
constexpr int kPollRetryMs = 1000;
constexpr int kNotLoggedInCode = 403;
// As a poll's code, this makes PollLoop log in again instead of just waiting and polling once
// more.
constexpr int kSessionEndedCode = 410;

std::string WithoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The private `link` when the configuration names one, else $VOK_STANDIN_URL, else the default
// server. Set but empty names no server: none, so every request fails, never the default one.
std::string EndpointOf(const SDKConfig& config, const std::string& default_server) {
  if (config.use_private_server && !config.link.empty()) {
    const bool has_scheme = config.link.find("://") != std::string::npos;
    return WithoutTrailingSlash(has_scheme ? config.link : "https://" + config.link);
  }
  const char* env = std::getenv("VOK_STANDIN_URL");
  return WithoutTrailingSlash(env ? env : default_server);
}

std::string UrlEncode(const std::string& text) {
  std::string encoded;
  // Unsigned, since isalnum is undefined for negative values and a sign-extended byte would print
  // as more than two hex digits. A space becomes "%20", and the two UTF-8 bytes of "é" become
  // "%C3%A9".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof(escape), "%%%02X", c);
      encoded += escape;
    }
  }
  return encoded;
}

// Set on a thread while it runs callbacks for what a poll read (each poll thread; the callback
// thread while it hands on held pushes): such a callback may end the poll, which must not then
// wait for that callback.
thread_local bool runs_poll_callbacks = false;

// Wall-clock time, which can be set back, so stamps do not prove the order of pushes.
uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// "Name: value" lines from a JSON object text; anything else gives no lines.
std::vector<std::string> HeaderLines(const std::string& headers_json) {
  std::vector<std::string> lines;
  Json::Value headers;
  if (!ReadJsonObject(headers_json, &headers)) return lines;
  for (const std::string& name : headers.getMemberNames()) {
    const Json::Value& value = headers[name];
    // A value that is not a string is written as JSON: 5 gives "5" and true gives "true".
    const std::string text = value.isString() ? value.asString() : CompactJson(value);
    // A line break inside a value would start another header line, so that header is left out and
    // the others are kept.
    if (text.find_first_of("\r\n", 0) != std::string::npos) continue;
    lines.push_back(name + ": " + text);
  }
  return lines;
}

// Gives 0 for a missing member, a string or a number outside int's range. The type is tested first
// because asInt throws on a value it cannot convert, and the object comes from the server.
int IntMember(const Json::Value& object, const char* name) {
  const Json::Value& value = object[name];
  return value.isInt() ? value.asInt() : 0;
}

std::string StringMember(const Json::Value& object, const char* name) {
  const Json::Value& value = object[name];
  return value.isString() ? value.asString() : std::string();
}

}  // namespace

Session& Session::Get() {
  // Not destroyed at exit, so a thread still running then can go on using its mutex and state.
  static Session* session = new Session;  // lives to the end of the process
  return *session;
}

// A repeated Init without a clean-up between keeps the threads and changes only the endpoint and
// the folder. A running poll reads the endpoint anew for each exchange, so it moves to the new
// server on its next turn.
bool Session::Init(const std::string& data_dir, const SDKConfig& config) {
  std::lock_guard<std::mutex> hold(mutex_);
  endpoint_ = EndpointOf(config, default_server_);
  data_dir_ = data_dir;
  if (!initialized_) {
    callback_thread_ = std::make_unique<TaskThread>("vok_callback");
    request_thread_ = std::make_unique<RequestThread>("vok_request");
    transfer_thread_ = std::make_unique<RequestThread>("vok_transfer");
    // Ahead of this start's downloads.
    transfer_thread_->Post([data_dir](TransferAbort*) { RemoveLeftoverParts(data_dir); });
    initialized_ = true;
  }
  return true;
}

void Session::SetDefaultServer(const std::string& url) {
  std::lock_guard<std::mutex> hold(mutex_);
  default_server_ = url;
}

// Takes the threads out under the lock but stops them after releasing it: their tasks lock mutex_
// themselves, so joining them with it held would deadlock. The default server, the local-session
// switch and a pending login refusal survive for the next Init.
void Session::Cleanup() {
  std::unique_ptr<TaskThread> callbacks;
  std::unique_ptr<RequestThread> requests;
  std::unique_ptr<RequestThread> transfers;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Also the way out for a held login or logout, whose wait tests this flag.
    initialized_ = false;
    login_running_ = false;
    hold_logout_ = false;
    hold_login_steps_ = false;
    hold_poll_retries_ = false;
    state_ = kVOKLoginStateUnLogin;
    // A login still being answered compares this count with the one it started from and then drops
    // its success.
    ++session_ends_;
    session_id_.clear();
    callbacks = std::move(callback_thread_);
    requests = std::move(request_thread_);
    transfers = std::move(transfer_thread_);
    kickout_cb_ = nullptr;
    relogin_cb_ = nullptr;
    disconnect_cb_ = nullptr;
    multispot_cb_ = nullptr;
    receiver_ = nullptr;
    held_pushes_.clear();
  }
  changed_.notify_all();  // a held logout or login ends
  StopPolling();
  stopped_polls_.JoinAll();
  // The callback thread is already taken: what the ended request would report goes nowhere.
  if (requests) requests->Stop();
  if (transfers) transfers->Stop();
  if (callbacks) callbacks->Stop();
}

// Counts from the next event. An event copies the callback under the lock just before calling it,
// so a call already begun still goes to the previous one.
void Session::SetKickoutCallback(Client::KickoutCallback cb) {
  std::lock_guard<std::mutex> hold(mutex_);
  kickout_cb_ = std::move(cb);
}

void Session::SetReloginCallback(Client::LoginCallback cb) {
  std::lock_guard<std::mutex> hold(mutex_);
  relogin_cb_ = std::move(cb);
}

void Session::SetDisconnectCallback(Client::DisconnectCallback cb) {
  std::lock_guard<std::mutex> hold(mutex_);
  disconnect_cb_ = std::move(cb);
}

void Session::SetMultispotCallback(Client::MultiSpotLoginCallback cb) {
  std::lock_guard<std::mutex> hold(mutex_);
  multispot_cb_ = std::move(cb);
}

void Session::SetReceiver(PassThroughProxy::ReceivedHttpMsgCallback cb) {
  std::lock_guard<std::mutex> hold(mutex_);
  receiver_ = std::move(cb);
  // Posted rather than called here, because callbacks run on an SDK thread and HandOnHeldPushes
  // takes mutex_, which is held now.
  if (receiver_ && !held_pushes_.empty() && callback_thread_)
    callback_thread_->Post([this] { HandOnHeldPushes(); });
}

// Posting under the lock keeps Cleanup from taking the thread away between the test and the post.
// Without a callback thread the report is dropped.
void Session::Deliver(std::function<void()> task) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (callback_thread_) callback_thread_->Post(std::move(task));
}

bool Session::Request(RequestThread::Task task) {
  std::lock_guard<std::mutex> hold(mutex_);
  return request_thread_ && request_thread_->Post(std::move(task));
}

// A queue apart from Request's, so a long upload does not hold up logins and messages.
bool Session::Transfer(RequestThread::Task task) {
  std::lock_guard<std::mutex> hold(mutex_);
  return transfer_thread_ && transfer_thread_->Post(std::move(task));
}

HttpResult Session::PostJson(HttpClient& client, const std::string& path, const std::string& body,
                             TransferAbort* abort) {
  HttpExchange exchange;
  exchange.url = Endpoint() + path;
  exchange.header_lines = {"Content-Type: application/json;charset=utf-8"};
  exchange.body = body;
  exchange.abort = abort;
  // With an empty endpoint the URL is just the path; the default result then stands for a server
  // that was not reached.
  if (exchange.url == path) return HttpResult();  // no endpoint
  return client.Run(exchange);
}

// Two layers give the code: an HTTP status other than 200 goes through TransportCode, while under
// a 200 the body's own "code" decides. Status 200 with {"code":403} gives 403, and a body without
// an integer code gives kUnreadableCode.
int Session::ReplyCode(const HttpResult& result) {
  if (result.status != 200) return TransportCode(result);
  Json::Value reply;
  if (!ReadJsonObject(result.body, &reply) || !reply["code"].isInt()) return kUnreadableCode;
  return reply["code"].asInt();
}

// The body {"ret":{"session":"abc"}} gives "abc". An empty result means the server named no
// session, and the later polls and logout then leave it out.
std::string Session::SessionOf(const HttpResult& result) {
  Json::Value reply;
  if (!ReadJsonObject(result.body, &reply) || !reply["ret"].isObject()) return "";
  return StringMember(reply["ret"], "session");
}

std::string Session::SessionQuery() {
  std::lock_guard<std::mutex> hold(mutex_);
  return session_id_.empty() ? std::string() : "&session=" + UrlEncode(session_id_);
}

// Checks and marks the login here, then asks the server on the request thread. A success stores
// the session, starts the poll and reports steps 1 to 3; a failure is reported once, at step 1.
bool Session::Login(const std::string& app_key, const std::string& account,
                    const std::string& token, const Client::LoginCallback& cb) {
  int refused = 0;
  bool local = false;
  uint64_t ends_at_start = 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!initialized_ || login_running_ || state_ != kVOKLoginStateUnLogin) return false;
    // Covers the time until the answer sets state_; without it a second call made meanwhile would
    // start a second login.
    login_running_ = true;
    account_ = account;
    app_key_ = app_key;
    token_ = token;
    session_id_.clear();
    ends_at_start = session_ends_;
    // Taken and reset in one step, so the refusal hits one login. It goes ahead of a local session
    // too.
    refused = std::exchange(refuse_next_login_, 0);
    local = local_session_;
  }
  Json::Value body;
  body["appKey"] = app_key;
  body["accid"] = account;
  body["token"] = token;
  const std::string text = CompactJson(body);
  return Request([this, cb, refused, local, account, text, ends_at_start](TransferAbort* abort) {
    HttpResult result;
    if (!refused && !local) result = PostJson(RequestThread::Client(), "/im/login", text, abort);
    const int code = refused ? refused : local ? 200 : ReplyCode(result);
    bool ended_meanwhile = false;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      login_running_ = false;
      // If a logout comes while the server answers, the count moves, say from 4 to 5, and the
      // state stays "not logged in" although the server said 200.
      ended_meanwhile = session_ends_ != ends_at_start || !initialized_;
      if (code == 200 && !ended_meanwhile) {
        state_ = kVOKLoginStateLogin;
        session_id_ = SessionOf(result);
        held_pushes_.clear();  // none is this session's
      }
    }
    if (code == 200 && ended_meanwhile) return;  // logged out or cleaned up while answering
    if (code != 200) {
      Deliver([cb, code] {
        if (cb) cb(LoginRes{code, false, 1});
      });
      return;
    }
    if (!local) StartPolling(account, ends_at_start);
    // The wait blocks the request thread, so requests posted meanwhile, a logout among them, queue
    // behind it. The poll is already running by now.
    base::WaitRule::WaitUntil(mutex_, changed_,
                              [this] { return !hold_login_steps_ || !initialized_; });
    for (int step = 1; step <= 3; ++step) {
      Deliver([cb, step] {
        if (cb) cb(LoginRes{200, false, step});
      });
    }
  });
}

// The session ends for the caller before this returns, unless held: the state, the id and the poll
// go here, and only the message to the server is queued. A login under way is cancelled too,
// through session_ends_.
void Session::Logout(const Client::LogoutCallback& cb) {
  bool held = false;
  bool local = false;
  std::string account;
  std::string session_id;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    held = hold_logout_;
    local = local_session_;
    account = account_;
    // Moved out, so the logout message names the session it ends while nothing later uses the id.
    session_id = std::exchange(session_id_, std::string());
    if (!held) state_ = kVOKLoginStateUnLogin;
    ++session_ends_;
    held_pushes_.clear();
  }
  StopPolling();
  Json::Value body;
  body["accid"] = account;
  if (!session_id.empty()) body["session"] = session_id;
  const std::string text = CompactJson(body);
  Request([this, cb, held, local, text](TransferAbort* abort) {
    if (held) {
      // Only a logout called while the hold was on gets here; a hold set afterwards does not delay
      // it. The state changes before the callback is posted, so the callback sees "not logged in".
      base::WaitRule::WaitUntil(mutex_, changed_,
                                [this] { return !hold_logout_ || !initialized_; });
      std::lock_guard<std::mutex> hold(mutex_);
      state_ = kVOKLoginStateUnLogin;
    }
    // The session ends here whatever the server says; its code is only reported.
    const int code =
        local ? 200 : ReplyCode(PostJson(RequestThread::Client(), "/im/logout", text, abort));
    Deliver([cb, code] {
      if (cb) cb(code);
    });
  });
}

// The URL is fixed at the call, so a later Init does not redirect a request already queued.
void Session::SendHttpRequest(const std::string& path, const std::string& headers_json,
                              const std::string& body,
                              const PassThroughProxy::SendHttpRequestCallback& cb) {
  HttpExchange exchange;
  exchange.url = Endpoint() + path;
  exchange.header_lines = HeaderLines(headers_json);
  exchange.header_lines.push_back("Content-Type: application/json;charset=utf-8");
  exchange.body = body;
  const bool has_endpoint = exchange.url != path;
  const bool queued = Request(
      [this, cb, exchange = std::move(exchange), has_endpoint](TransferAbort* abort) mutable {
        exchange.abort = abort;
        // Shared, not copied: a reply body may be megabytes.
        auto result = std::make_shared<const HttpResult>(
            has_endpoint ? RequestThread::Client().Run(exchange) : HttpResult());
        Deliver([cb, result] {
          if (cb) cb(result->status, "", result->body, "");
        });
      });
  (void)queued;  // not running: no callback, as after Cleanup2
}

// The account is taken at the call, and an empty one stands for "not logged in". Even that refusal
// goes through the request queue, so its callback keeps its place among other requests and does
// not run inside the call.
void Session::RequestChatRoomEnter(int64_t room_id,
                                   const PluginIn::ChatRoomRequestEnterCallback& cb) {
  std::string account;
  bool local = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (state_ == kVOKLoginStateLogin) account = account_;
    local = local_session_;
  }
  Json::Value body;
  body["roomId"] = Json::Int64(room_id);
  body["accid"] = account;
  const std::string text = CompactJson(body);
  Request([this, cb, account, local, text](TransferAbort* abort) {
    int code = kNotLoggedInCode;
    std::string data;
    if (!account.empty() && local) {
      Json::Value entry;
      entry["address"].append("local");
      entry["accid"] = account;
      entry["token"] = "chat-" + account;
      code = 200;
      data = CompactJson(entry);
    } else if (!account.empty()) {
      const HttpResult result =
          PostJson(RequestThread::Client(), "/chatroom/enterData", text, abort);
      code = ReplyCode(result);
      Json::Value reply;
      // A 200 without a string "enterData" would hand the caller empty entry data as a success, so
      // it is turned into a failure.
      if (code == 200 && (!ReadJsonObject(result.body, &reply) || !reply["enterData"].isString()))
        code = kUnreadableCode;
      if (code == 200) data = reply["enterData"].asString();
    }
    Deliver([cb, code, data] {
      if (cb) cb(code, data);
    });
  });
}

bool Session::Upload(const std::string& file_path, const std::string& tag,
                     const DEPO::UploadCallback& cb) {
  return Transfer([this, cb, file_path, tag](TransferAbort* abort) {
    // The tag is encoded because it lands in the query: "a&b" has to arrive as "a%26b", not as a
    // second parameter. The endpoint is read when the transfer's turn comes.
    const UploadResult result =
        UploadFile(RequestThread::Client(), Endpoint() + "/depo/upload?scene=" + UrlEncode(tag),
                   file_path, abort);
    Deliver([cb, result] {
      if (cb) cb(result.code, result.url);
    });
  });
}

bool Session::Download(const std::string& url, const DEPO::DownloadCallback& cb) {
  std::string folder;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    folder = data_dir_;
  }
  return Transfer([this, cb, url, folder](TransferAbort* abort) {
    const DownloadResult result = DownloadIntoFolder(RequestThread::Client(), url, folder, abort);
    Deliver([cb, result] {
      // One id serves as both the call id and the resource id.
      if (cb) cb(result.code, result.path, result.id, result.id);
    });
  });
}

void Session::StartPolling(const std::string& account, uint64_t ends_at_start) {
  StopPolling();
  // Done before taking mutex_, which the old poll may need in order to finish.
  stopped_polls_.JoinAll();
  auto stop = std::make_shared<TransferAbort>();
  std::lock_guard<std::mutex> hold(mutex_);
  // A session ended after its login was answered has nothing to poll for.
  if (session_ends_ != ends_at_start || !initialized_) return;
  // Set under the same lock as the check above: a logout either counted first, and no poll starts,
  // or it comes later and finds this abort to fire. The thread holds its own reference, so
  // resetting poll_stop_ does not free the abort under it.
  poll_stop_ = stop;
  poll_thread_ = std::thread([this, account, stop] { PollLoop(account, stop); });
}

// Safe to call from a poll's own callback, because the thread is only set aside here; the next
// StartPolling or Cleanup joins it.
void Session::StopPolling() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (poll_stop_) poll_stop_->Abort();
    poll_stop_.reset();
    stopped_polls_.Add(std::move(poll_thread_));
  }
  changed_.notify_all();
  // The poll's transfer is not waited for: woken, it ends on its own thread. A callback the poll
  // runs now is, so none runs once this returns; on the poll thread that callback is the caller.
  if (!runs_poll_callbacks) {
    // Taking the mutex is the wait. Run holds it across a callback and tests the abort under it,
    // so once it has been free, further events of the stopped poll are dropped.
    base::WaitRule::Pause([this] { std::lock_guard<std::mutex> wait(poll_delivery_mutex_); });
  }
}

// Polls until aborted and turns changes of the connection into callbacks. Success, failure,
// failure, success reports nothing, then a disconnect, then a relogin with the failure's code at
// step 1, then a relogin with 200 at step 3.
void Session::PollLoop(const std::string& account, const std::shared_ptr<TransferAbort>& stop) {
  const base::WaitRule::ScopedBusy joined;  // a later login or the clean-up joins it
  // The poll counts as the library's work, but for its waits: the process's exit stops it where it
  // wakes from one (base/threading/exit_stop.h).
  const base::ExitStop::ScopedWork work(true);
  pthread_setname_np(pthread_self(), "vok_poll");
  runs_poll_callbacks = true;
  bool connected = true;
  bool renewed = false;
  // The poll's own handle, since an exchange may last the whole poll wait.
  HttpClient client;
  while (!stop->aborted()) {
    HttpExchange exchange;
    // After a failure the next poll only probes, so a recovery is reported at once.
    exchange.url = Endpoint() + "/im/poll?accid=" + UrlEncode(account) + SessionQuery() +
                   "&wait_ms=" + std::to_string(connected ? kPollWaitMs : 0);
    exchange.post = false;
    exchange.timeout_ms = kPollTimeoutMs;
    exchange.abort = stop.get();
    const HttpResult result = client.Run(exchange);
    // An exchange cut short by the abort is not a lost connection and must not be reported as one.
    if (stop->aborted()) return;
    const int code =
        result.status == 200 ? DispatchPollReply(result.body, stop.get()) : TransportCode(result);
    if (code == 200) {
      renewed = false;
      if (!connected) DeliverRelogin(200, 3, stop.get());
      connected = true;
      continue;
    }
    if (connected) {
      connected = false;
      DeliverDisconnect(stop.get());
    } else {
      DeliverRelogin(code, 1, stop.get());
    }
    // A new session is polled at once, unless the last one was new too; anything else is
    // retried after a pause.
    renewed = code == kSessionEndedCode && !renewed && RenewSession(account, stop, client);
    if (!renewed) WaitBeforeNextPoll(stop);
  }
}

bool Session::RenewSession(const std::string& account, const std::shared_ptr<TransferAbort>& stop,
                           HttpClient& client) {
  Json::Value body;
  body["accid"] = account;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    body["appKey"] = app_key_;
    body["token"] = token_;
  }
  const HttpResult result = PostJson(client, "/im/login", CompactJson(body), stop.get());
  if (ReplyCode(result) != 200) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  // StopPolling aborts under this lock, so a poll already stopped does not write its new id into
  // the session.
  if (stop->aborted()) return false;
  session_id_ = SessionOf(result);
  return true;
}

// Hands on the items in their order and returns 200, also for an empty list; unknown kinds are
// skipped. Items after a kick-out are dropped, because it aborts this poll and Run tests that
// before each event.
int Session::DispatchPollReply(const std::string& body, const TransferAbort* poll) {
  Json::Value reply;
  if (!ReadJsonObject(body, &reply)) return kUnreadableCode;
  // A reply without "code" reads as 0 here and goes on to its items.
  if (IntMember(reply, "code") == kSessionEndedCode) return kSessionEndedCode;
  if (!reply["items"].isArray()) return kUnreadableCode;
  for (const Json::Value& item : reply["items"]) {
    if (!item.isObject()) continue;
    const std::string kind = StringMember(item, "kind");
    if (kind == "msg") {
      DeliverPush(StringMember(item, "sender"), StringMember(item, "body"), poll);
    } else if (kind == "kickout") {
      DeliverKickout(IntMember(item, "clientType"), IntMember(item, "reason"), poll);
    } else if (kind == "disconnect") {
      DeliverDisconnect(poll);
    } else if (kind == "relogin") {
      DeliverRelogin(IntMember(item, "code"), IntMember(item, "step"), poll);
    }
  }
  return 200;
}

void Session::WaitBeforeNextPoll(const std::shared_ptr<TransferAbort>& stop) {
  const base::ExitStop::ScopedPause waiting;  // left once the lock is
  std::unique_lock<std::mutex> lock(mutex_);
  // A stop cuts the pause short: it fires the abort and then notifies changed_.
  changed_.wait_for(lock, std::chrono::milliseconds(kPollRetryMs), [&] { return stop->aborted(); });
  // No time limit here: a held retry waits for the release or the poll's end.
  changed_.wait(lock, [&] { return !hold_poll_retries_ || stop->aborted(); });
}

// With a null `poll` the event was injected and goes to the callback thread; otherwise it runs
// right here on the poll's thread.
void Session::Run(std::function<void()> event, const TransferAbort* poll) {
  if (!poll) return Deliver(std::move(event));
  std::lock_guard<std::mutex> hold(poll_delivery_mutex_);
  if (!poll->aborted()) event();
}

void Session::DeliverPush(const std::string& sender, const std::string& body,
                          const TransferAbort* poll) {
  // Taken on arrival, so a push that waits for a receiver still carries the time it came.
  const uint64_t stamp = NowMs();
  Run([this, sender, body, stamp] { HandOnPush(sender, body, stamp); }, poll);
}

void Session::HandOnPush(const std::string& sender, const std::string& body, uint64_t stamp) {
  PassThroughProxy::ReceivedHttpMsgCallback receiver;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // A push also waits when a receiver is set but older ones are still queued. If 1 and 2 are
    // held and 3 comes just after the registration, 3 goes behind them and HandOnHeldPushes
    // delivers it in turn.
    if (!receiver_ || !held_pushes_.empty()) {
      held_pushes_.push_back({++pushes_held_, sender, body, stamp});
      return;
    }
    receiver = receiver_;
  }
  receiver(sender, body, stamp);
}

void Session::HandOnHeldPushes() {
  // The receiver may log out from inside its call; StopPolling would then wait for the delivery
  // mutex this very thread holds, were the flag not set.
  const bool outer = std::exchange(runs_poll_callbacks, true);
  for (;;) {
    // As a poll's own callbacks: none runs once the session's end returned.
    std::lock_guard<std::mutex> delivering(poll_delivery_mutex_);
    HeldPush push;
    PassThroughProxy::ReceivedHttpMsgCallback receiver;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (held_pushes_.empty() || !receiver_) break;
      // Copied, because the callback may clear the queue.
      push = held_pushes_.front();
      receiver = receiver_;
    }
    receiver(push.sender, push.body, push.stamp);
    std::lock_guard<std::mutex> hold(mutex_);
    // The callback may have ended the session and emptied the queue, and newer pushes may be in it
    // by now. Comparing the number removes just the push that was delivered.
    if (!held_pushes_.empty() && held_pushes_.front().number == push.number)
      held_pushes_.pop_front();
  }
  // Put back for the callback thread's other callbacks, which hold no delivery mutex and so must
  // wait in StopPolling.
  runs_poll_callbacks = outer;
}

// Aborts the poll without waiting or joining, since it may run on that poll's thread. The state
// changes before the kick-out callback runs, so that callback may already call Login.
void Session::EndKickedOutSession() {
  std::lock_guard<std::mutex> hold(mutex_);
  state_ = kVOKLoginStateUnLogin;
  held_pushes_.clear();
  if (poll_stop_) poll_stop_->Abort();
}

void Session::DeliverKickout(int client_type, int reason, const TransferAbort* poll) {
  auto kickout = [this, client_type, reason] {
    Client::KickoutCallback cb;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      cb = kickout_cb_;
    }
    if (cb) cb(KickoutRes{client_type, reason});
  };
  if (!poll) {
    // An injected kick-out ends the session at once, on the caller's thread; its callback follows
    // on the callback thread.
    EndKickedOutSession();
    return Deliver(std::move(kickout));
  }
  // Read by a poll: the session ends only if that poll still serves it.
  Run(
      [this, kickout] {
        EndKickedOutSession();
        kickout();
      },
      poll);
}

// Reports only: the login state stays as it is, and the callback is looked up when the event runs.
void Session::DeliverDisconnect(const TransferAbort* poll) {
  Run(
      [this] {
        Client::DisconnectCallback cb;
        {
          std::lock_guard<std::mutex> hold(mutex_);
          cb = disconnect_cb_;
        }
        if (cb) cb();
      },
      poll);
}

void Session::DeliverRelogin(int res_code, int login_step, const TransferAbort* poll) {
  Run(
      [this, res_code, login_step] {
        Client::LoginCallback cb;
        {
          std::lock_guard<std::mutex> hold(mutex_);
          cb = relogin_cb_;
        }
        if (cb) cb(LoginRes{res_code, true, login_step});
      },
      poll);
}

// A code of 0 takes back a refusal not yet used.
void Session::RefuseNextLogin(int res_code) {
  std::lock_guard<std::mutex> hold(mutex_);
  refuse_next_login_ = res_code;
}

void Session::HoldLoginSteps(bool hold) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_login_steps_ = hold;
  }
  changed_.notify_all();
}

void Session::HoldPollRetries(bool hold) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_poll_retries_ = hold;
  }
  changed_.notify_all();
}

// Login, Logout and RequestChatRoomEnter read this when called, so a change leaves queued ones
// alone. A local login starts no poll; pass-through requests and transfers still go to the server.
void Session::SetLocalSession(bool local) {
  std::lock_guard<std::mutex> hold(mutex_);
  local_session_ = local;
}

void Session::HoldLogout(bool hold) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_logout_ = hold;
  }
  changed_.notify_all();
}

// Returns a copy taken under the lock. Call it without holding mutex_, which is not recursive.
std::string Session::Endpoint() {
  std::lock_guard<std::mutex> hold(mutex_);
  return endpoint_;
}

}  // namespace internal
}  // namespace vok
