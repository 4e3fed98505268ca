/*
 * Runs the messaging SDK's session for the kit: start-up, login, logout and the spreading of SDK
 * events to registered callbacks. channelStart and channelStop refuse until init has succeeded;
 * channelStart first waits out an earlier session, and pushes are taken once login has reached its
 * last step. A pushed command goes from the delivering thread to the channel's own thread and then
 * through handOn to the callbacks, directly or by their post. Commands, re-login results and
 * kick-outs for callbacks carry the value releases_ had on arrival, so handOn can drop those a
 * later release() has outdated. The two hooks bypass this and run on the delivering thread.
 */
#include "manager/channel_controller.h"

#include "base/threading/wait_rule.h"
#include "extension/thread/service_threads.h"
#include "extension/thread/thread_manager.h"
#include "http/http_json.h"
#include "kit/kit_lock.h"
#include "kit_log.h"
#include "services/server_config.h"

namespace ovroom {

namespace {

// The re-check period of the wait for an earlier session, for ends the SDK reports without a
// logout callback (a kick-out, a clean-up).
constexpr std::chrono::milliseconds kSessionPollStep{20};

// Zero or less means that no override is set and kPreviousSessionWait applies. Atomic because a
// test may set it while another thread is in channelStart.
std::atomic<int64_t> g_wait_for_testing_ms{0};

void LogInfo(const std::string& text) { KIT_LOG(ALOG_LEVEL_INFO) << text << ALOGEnd(); }

// A non-negative integer member, or false.
bool ReadCount(const Json::Value& object, const char* key, unsigned* value) {
  // The lookup on a const value yields null for a missing key and inserts nothing. `object` must
  // be a JSON object, which the caller checks first.
  const Json::Value& member = object[key];
  // A missing member, -1 or the string "7" fails here and leaves `*value` as it was.
  if (!member.isUInt()) return false;
  *value = member.asUInt();
  return true;
}

}  // namespace

CommandChannel* CommandChannel::GetInstance() {
  static CommandChannel* channel = new CommandChannel;  // thread-safe, never destroyed
  return channel;
}

CommandChannel::CommandChannel()
    : thread_(obase::CreateFrameworkThread(obase::kThreadCommandChannel, "CommandChannel")) {
  GetWeakFlag();
  // Registered under its identifier before the first command can be posted to it.
  if (thread_->Start()) thread_->WaitUntilThreadStarted();
}

CommandChannel::~CommandChannel() {
  // The thread goes before the lists, because the command tasks posted to it read
  // commandCallbacks_.
  thread_.reset();
  reconnectCallbacks_.clear();
  commandCallbacks_.clear();
  kickoutCallbacks_.clear();
}

void CommandChannel::SetPreviousSessionWaitForTesting(std::chrono::milliseconds wait) {
  g_wait_for_testing_ms = wait.count();
}

bool CommandChannel::init(const std::string& dataDirectory, int customClientType,
                          bool privateInit) {
  LogInfo("Init IM SDK, data directory: " + dataDirectory);
  vok::SDKConfig config;
  if (customClientType != 0) config.SetCustomClientType(customClientType);
  if (privateInit) {
    RtcPrivateServerAddresses unused_addresses;
    std::string unused_url;
    // Only the SDK configuration matters here; the addresses and the URL read along with it are
    // discarded.
    ReadServerConfig(&config, &unused_addresses, &unused_url);
  }
  if (!vok::Client::Init("", dataDirectory, "", config)) return false;
  auto weak = GetWeakFlag();
  vok::Client::RegKickoutCb(
      obase::WeakCallback(weak, [this](const vok::KickoutRes& res) { onKickout(res); }));
  vok::Client::RegReloginCb(
      obase::WeakCallback(weak, [this](const vok::LoginRes& res) { onRelogin(res); }));
  vok::Client::RegDisconnectCb(obase::WeakCallback(weak, [this] { onDisconnect(); }));
  vok::Client::RegMultispotLoginCb(obase::WeakCallback(
      weak, [this](const vok::MultiSpotLoginRes& res) { onMultispotLogin(res); }));
  // Set last, so channelStart and channelStop refuse until the session handlers are registered. A
  // failed Init returns earlier and leaves the flag down.
  initialized_ = true;
  return true;
}

void CommandChannel::release() {
  LogInfo("Command channel release.");
  // The exchange lets one caller do the clean-up for each successful init; a repeated release()
  // skips it but still counts in releases_.
  if (initialized_.exchange(false)) vok::Client::Cleanup2();
  // Once the SDK delivers nothing more of the session: what it delivered before goes nowhere now.
  ++releases_;
  // After the clean-up no logout reply is waited for, so the flag comes down here; left up, it
  // would block the next channelStart until its limit and make channelStop refuse.
  loggingOut_ = false;
  logout_done_.notify_all();
}

bool CommandChannel::channelStart(const std::string& appKey, const std::string& accountId,
                                  const std::string& token, const ChannelCallback& cb) {
  LogInfo("channelStart.");
  if (!initialized_ || appKey.empty() || accountId.empty() || token.empty()) return false;
  // Comes after the cheap checks because it can block the caller for up to 31 seconds.
  if (!waitForPreviousSessionEnd()) {
    LogInfo("Client::GetLoginState() != kVOKLoginStateUnLogin.");
    return false;
  }
  return vok::Client::Login(
      appKey, accountId, token,
      obase::WeakCallback(GetWeakFlag(),
                          [this, cb](const vok::LoginRes& res) { onLoginStep(cb, res); }));
}

// Polls the login state and loggingOut_ together until both are clear or the limit has passed.
// With a limit of 50 ms the checks fall at about 0, 20, 40 and 50 ms, the last wait being cut to
// the 10 ms that remain.
bool CommandChannel::waitForPreviousSessionEnd() {
  const int64_t testing_ms = g_wait_for_testing_ms.load();
  const auto limit = testing_ms > 0 ? std::chrono::milliseconds(testing_ms)
                                    : std::chrono::milliseconds(kPreviousSessionWait);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    {
      std::lock_guard<KitMutex> hold(logout_mutex_);
      // A logout still under way ends the earlier session too: its reply must come first, or it
      // would end the session this login starts.
      if (vok::Client::GetLoginState() == vok::kVOKLoginStateUnLogin && !loggingOut_) return true;
    }
    // Tested after the state, so there is at least one check even when the limit has already run
    // out. `now` was taken before that check, which keeps `deadline - now` positive in the wait
    // below.
    if (now >= deadline) return false;
    // Each step out of the exit's count, holding no lock once it ends (base::WaitRule).
    base::WaitRule::Pause([&] {
      // The lock was dropped after the check above, so a logout may finish in between and its
      // notification go unheard; the short step bounds that delay to about 20 ms.
      std::unique_lock<KitMutex> lock(logout_mutex_);
      logout_done_.wait_for(
          lock, std::min<std::chrono::steady_clock::duration>(kSessionPollStep, deadline - now));
    });
  }
}

// Handles the login reports, which come step by step. Success is told only at step 3, earlier good
// steps being passed over, while a failure at any step is told at once: 302 becomes (false,
// 10302).
void CommandChannel::onLoginStep(const ChannelCallback& cb, const vok::LoginRes& res) {
  LogInfo("Command channel login step: " + std::to_string(res.login_step) +
          ", result: " + std::to_string(res.res_code));
  if (res.res_code == 200) {
    if (res.login_step != 3) return;
    // Pushes are taken before the start is reported: whoever hears it may have the server push
    // at once, and the session already polls.
    registerReceiver(true);
    if (cb) cb(true, kSuccessCode);
    return;
  }
  if (cb) cb(false, kCodeBase + static_cast<unsigned>(res.res_code));
}

bool CommandChannel::channelStop(const ChannelCallback& cb) {
  // The order matters: an uninitialised channel returns before touching the flag. The exchange
  // lets only one of several concurrent callers go on, and the flag stays up until onLogout or
  // release() clears it.
  if (!initialized_ || loggingOut_.exchange(true)) return false;
  registerReceiver(false);
  vok::Client::Logout(
      1, obase::WeakCallback(GetWeakFlag(), [this, cb](int code) { onLogout(cb, code); }));
  return true;
}

void CommandChannel::onLogout(const ChannelCallback& cb, int code) {
  {
    // The flag is cleared under the mutex that waitForPreviousSessionEnd holds while it reads the
    // login state and the flag. The lock is gone before `cb` runs, so `cb` may start a new login
    // without blocking on it.
    std::lock_guard<KitMutex> hold(logout_mutex_);
    loggingOut_ = false;
  }
  logout_done_.notify_all();
  // Success is also offset here: 200 gives (true, 10200), which equals kSuccessCode, and 408 gives
  // (false, 10408).
  if (cb) cb(code == 200, kCodeBase + static_cast<unsigned>(code));
}

// Wraps `cb` so that the release count travelling with the event is used up by handOn and never
// reaches the service. `cb` must hold a target: it is called unchecked, unlike the callbacks of
// login and logout.
std::function<void()> CommandChannel::addCommandCallback(const CommandCallback& cb, Post post) {
  return commandCallbacks_.addCallback([this, cb, post](uint64_t releases, InRoomControlType type,
                                                        int subType, const std::string& content) {
    handOn(releases, post, [cb, type, subType, content] { cb(type, subType, content); });
  });
}

std::function<void()> CommandChannel::addReconnectCallback(const ReconnectCallback& cb, Post post) {
  return reconnectCallbacks_.addCallback(
      [this, cb, post](uint64_t releases, bool success, unsigned code) {
        handOn(releases, post, [cb, success, code] { cb(success, code); });
      });
}

std::function<void()> CommandChannel::addKickoutCallback(const Hook& cb, Post post) {
  return kickoutCallbacks_.addCallback(
      [this, cb, post](uint64_t releases) { handOn(releases, post, cb); });
}

void CommandChannel::handOn(uint64_t releases, const Post& post, std::function<void()> call) {
  // The channel is never destroyed.
  auto current = [this, releases, call = std::move(call)] {
    // Compared when the call runs, not when it is posted. An event taken at count 2 that waits in
    // a service's queue while release() raises the count to 3 is dropped.
    if (releases_.load() == releases) call();
  };
  if (post) {
    post(std::move(current));
  } else {
    current();
  }
}

void CommandChannel::setDisconnectHook(Hook hook) {
  std::lock_guard<KitMutex> hold(hooks_mutex_);
  disconnectHook_ = std::move(hook);
}

// An empty hook sends later kick-outs to kickoutCallbacks_. onKickout calls a copy outside the
// lock, so the old hook may still be running, or about to run, when this returns; what it uses
// must outlive that.
void CommandChannel::setKickoutHook(Hook hook) {
  std::lock_guard<KitMutex> hold(hooks_mutex_);
  kickoutHook_ = std::move(hook);
}

bool CommandChannel::registerReceiver(bool enable) {
  if (enable) {
    vok::PassThroughProxy::RegReceivedHttpMsgCb(obase::WeakCallback(
        GetWeakFlag(), [this](const std::string& sender, const std::string& body, uint64_t id) {
          onReceivedCommand(sender, body, id);
        }));
  } else {
    vok::PassThroughProxy::RegReceivedHttpMsgCb(nullptr);
  }
  return true;
}

bool CommandChannel::uploadResource(const std::string& filePath, const std::string& tag,
                                    const vok::DEPO::UploadCallback& result,
                                    const vok::DEPO::ProgressCallback& progress) {
  return vok::DEPO::UploadResource2(filePath, tag, result, progress);
}

bool CommandChannel::downloadResource(const std::string& url,
                                      const vok::DEPO::DownloadCallback& result,
                                      const vok::DEPO::ProgressCallback& progress) {
  return vok::DEPO::DownloadResource(url, result, progress);
}

void CommandChannel::onReceivedCommand(const std::string& sender, const std::string& body,
                                       uint64_t) {
  // Read on arrival, before parsing and posting, so a release() at any later point makes the
  // command stale.
  const uint64_t releases = releases_.load();
  Json::Value root;
  const bool parsed = ReadJson(body, &root);
  unsigned type = 0;
  unsigned subType = 0;
  // `type` is required; `subType` may be missing and then stays 0, but one that is present and
  // malformed rejects the whole command.
  const bool command = parsed && root.isObject() && ReadCount(root, "type", &type) &&
                       (!root.isMember("subType") || ReadCount(root, "subType", &subType));
  if (command) {
    const std::string content = WriteStyledJson(root["data"]);
    obase::ThreadManager::PostTask(
        obase::kThreadCommandChannel, ToWeakCallback([this, releases, type, subType, content] {
          // `type` is cast without a check against the enum, so callbacks must cope with values
          // they do not know.
          commandCallbacks_.notify(releases, static_cast<InRoomControlType>(type),
                                   static_cast<int>(subType), content);
        }));
  }
  // Logged once handed over, so the log does not delay the command; anything else is dropped.
  LogInfo("Received channel command from: " + sender +
          ", body: " + (parsed ? WriteCompactJson(MaskCredentials(root)) : MaskedBodyForLog(body)));
}

void CommandChannel::LogCommandRequest(const std::string& path, const std::string& body,
                                       const std::string& headers, int logLevel) {
  std::string text = "Send command request path:" + path;
  if (logLevel <= 1)
    text += ", content: " + MaskedBodyForLog(body) + ", headers: " + MaskedBodyForLog(headers);
  LogInfo(text);
}

void CommandChannel::onKickout(const vok::KickoutRes& res) {
  LogInfo("IM kickout callback, reason: " + std::to_string(res.reason) +
          ", client type: " + std::to_string(res.client_type));
  const uint64_t releases = releases_.load();
  Hook hook;
  {
    // The hook is copied out so that it runs without the lock and may itself call setKickoutHook
    // or setDisconnectHook.
    std::lock_guard<KitMutex> hold(hooks_mutex_);
    hook = kickoutHook_;
  }
  if (hook) {
    hook();
  } else {
    // The session is over all the same: the login it served must hear of it.
    kickoutCallbacks_.notify(releases);
  }
}

void CommandChannel::onRelogin(const vok::LoginRes& res) {
  LogInfo("IM relogin callback, is relogin: " + std::to_string(res.relogin ? 1 : 0) +
          ", result code: " + std::to_string(res.res_code) +
          ", step: " + std::to_string(res.login_step));
  // Unlike onLoginStep, results of earlier steps are passed over here even when they are failures;
  // only the outcome at step 3 is told.
  if (res.login_step != 3 || reconnectCallbacks_.empty()) return;
  const uint64_t releases = releases_.load();
  if (res.res_code == 200) {
    reconnectCallbacks_.notify(releases, true, kSuccessCode);
  } else {
    reconnectCallbacks_.notify(releases, false, kCodeBase + static_cast<unsigned>(res.res_code));
  }
}

void CommandChannel::onDisconnect() {
  LogInfo("IM has been disconnected.");
  Hook hook;
  {
    std::lock_guard<KitMutex> hold(hooks_mutex_);
    hook = disconnectHook_;
  }
  // Without a hook a disconnect is only logged; there is no callback list to fall back on as there
  // is for a kick-out.
  if (hook) hook();
}

// Only logs: no hook or callback is told, and the channel's state stays as it is.
void CommandChannel::onMultispotLogin(const vok::MultiSpotLoginRes& res) {
  LogInfo("IM multispot login cb, notify type: " + std::to_string(res.notify_type));
  for (const vok::OtherClientInfo& client : res.other_clients) {
    LogInfo("IM multispot login cb, other client: " + client.account + ", " +
            std::to_string(client.client_type) + ", " + client.client_os + ", " +
            client.mac_address + ", " + client.device_id + ", " +
            std::to_string(client.login_time));
  }
}

}  // namespace ovroom
