// The kit's meeting command channel over the messaging SDK: the IM session of the logged-in
// account, the commands the meeting server pushes over it (handed to the registered callbacks on
// thread 5 "CommandChannel", which pass them on to their services' threads), the kick-out,
// disconnect and re-login events, and uploads and downloads through the SDK's storage.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "extension/callback/weak_callback.h"
#include "extension/thread/framework_thread.h"
#include "kit/kit_lock.h"
#include "manager/unregisted_callback_list.h"
#include "services/rovoriv/in_room_control_type.h"
#include "vok/vok_sdk.h"

namespace ovroom {

class CommandChannel : public obase::SupportWeakCallback {
 public:
  using ChannelCallback = std::function<void(bool success, unsigned code)>;
  using CommandCallback =
      std::function<void(InRoomControlType type, int subType, const std::string& content)>;
  using ReconnectCallback = std::function<void(bool success, unsigned code)>;
  using Hook = std::function<void()>;
  // A service's post of a task to its own thread.
  using Post = std::function<void(std::function<void()>)>;

  // How long channelStart waits for an earlier session to end.
  static constexpr std::chrono::seconds kPreviousSessionWait{31};
  // Result codes: 10200 success, 10000 + the SDK's code otherwise.
  static constexpr unsigned kCodeBase = 10000;
  static constexpr unsigned kSuccessCode = 10200;
  // The pass-through's method code of a command.
  static constexpr int kPassThroughPost = 2;

  // The process-wide channel, created on first use and never destroyed.
  static CommandChannel* GetInstance();

  // Configures (with "server.config" when `privateInit`) and starts the SDK and registers the
  // session event handlers; false when the SDK does not start.
  bool init(const std::string& dataDirectory, int customClientType, bool privateInit);
  // Cleans the SDK up without a logout; the callbacks and hooks stay.
  void release();

  // IM login. False (and `cb` is never called) when not initialised, a text is empty or an
  // earlier session did not end within kPreviousSessionWait; otherwise `cb` gets (true, 10200)
  // or (false, 10000 + code) on an SDK thread. Blocks the caller while it waits.
  bool channelStart(const std::string& appKey, const std::string& accountId,
                    const std::string& token, const ChannelCallback& cb);
  // IM logout. False (and `cb` is never called) when not initialised or a logout is already
  // under way; otherwise `cb` gets (code == 200, 10000 + code) on an SDK thread.
  bool channelStop(const ChannelCallback& cb);

  // Every pushed command reaches `cb`, from the moment this returns: on thread 5, or, given
  // `post` (a service's post to its own thread), posted through it on thread 5 and run when that
  // thread runs it (a service's thread holds what is posted until it may run it), in the order
  // they came. One that came before the channel's last release is dropped where it would run: a
  // service made while the last kit's session still goes hears nothing of it.
  std::function<void()> addCommandCallback(const CommandCallback& cb, Post post = nullptr);
  // The same for the re-login results of a dropped session, handed on from the SDK's thread.
  std::function<void()> addReconnectCallback(const ReconnectCallback& cb, Post post = nullptr);
  // Run on an SDK thread when the session drops or another client kicks this one out.
  void setDisconnectHook(Hook hook);
  void setKickoutHook(Hook hook);
  // A kick-out while no kick-out hook is set (no meeting service hears it) reaches `cb` instead,
  // handed on as the commands are.
  std::function<void()> addKickoutCallback(const Hook& cb, Post post = nullptr);

  // Delivery of pushed messages on or off; always true.
  bool registerReceiver(bool enable);

  // Sends `request` over the IM pass-through (method 2, the request's headers and body); the
  // reply is parsed into a new Resp and handed with the request to `callback` on the SDK thread
  // that delivers it. The callback holds what it needs; nothing here outlives the call but it.
  template <typename Req, typename Resp>
  void sendCommand(const std::shared_ptr<Req>& request,
                   const std::function<void(const std::shared_ptr<Req>&,
                                            const std::shared_ptr<Resp>&)>& callback) {
    const std::string headers = request->getHeaders();
    const std::string body = request->getBody();
    const std::string host = request->getBaseUrl();
    const std::string path = request->getPath();
    LogCommandRequest(path, body, headers, request->getLogLevel());
    vok::PassThroughProxy::SendHttpRequest(
        host, path, kPassThroughPost, headers, body,
        [request, callback](int status, const std::string&, const std::string& reply,
                            const std::string&) {
          onCommandResponse<Req, Resp>(request, callback, status, reply);
        });
  }

  template <typename Req, typename Resp>
  static void onCommandResponse(const std::shared_ptr<Req>& request,
                                const std::function<void(const std::shared_ptr<Req>&,
                                                         const std::shared_ptr<Resp>&)>& callback,
                                int status, const std::string& body) {
    auto reply = std::make_shared<Resp>();
    reply->parse(status, body);
    if (callback) callback(request, reply);
  }

  bool uploadResource(const std::string& filePath, const std::string& tag,
                      const vok::DEPO::UploadCallback& result,
                      const vok::DEPO::ProgressCallback& progress);
  bool downloadResource(const std::string& url, const vok::DEPO::DownloadCallback& result,
                        const vok::DEPO::ProgressCallback& progress);

  // The handler of pushed messages (an SDK thread).
  void onReceivedCommand(const std::string& sender, const std::string& body, uint64_t);

  bool isInitialized() const { return initialized_.load(); }
  // Shortens the wait for an earlier session; zero restores kPreviousSessionWait.
  static void SetPreviousSessionWaitForTesting(std::chrono::milliseconds wait);

 private:
  CommandChannel();
  // The path always; at log level 1 or below also the body and headers, credentials masked.
  static void LogCommandRequest(const std::string& path, const std::string& body,
                                const std::string& headers, int logLevel);
  ~CommandChannel() override;

  void onLoginStep(const ChannelCallback& cb, const vok::LoginRes& res);
  void onLogout(const ChannelCallback& cb, int code);
  void onKickout(const vok::KickoutRes& res);
  void onRelogin(const vok::LoginRes& res);
  void onDisconnect();
  void onMultispotLogin(const vok::MultiSpotLoginRes& res);
  // True once the SDK reports no session, waiting at most the configured limit.
  bool waitForPreviousSessionEnd();
  // Runs `call` here, or posts it through `post`; either way only while no release came since
  // the event was taken from the SDK, when `releases` were done.
  void handOn(uint64_t releases, const Post& post, std::function<void()> call);

  std::atomic<bool> initialized_{false};
  std::atomic<bool> loggingOut_{false};
  // The releases done so far, counted once the SDK delivers nothing more of the session released.
  std::atomic<uint64_t> releases_{0};
  // Each event goes with the releases done when the SDK delivered it.
  UnregistedCallbackList<std::function<void(uint64_t, bool, unsigned)>> reconnectCallbacks_;
  UnregistedCallbackList<std::function<void(uint64_t, InRoomControlType, int, const std::string&)>>
      commandCallbacks_;
  UnregistedCallbackList<std::function<void(uint64_t)>> kickoutCallbacks_;
  KitMutex hooks_mutex_;
  Hook disconnectHook_;
  Hook kickoutHook_;
  KitMutex logout_mutex_;
  std::condition_variable_any logout_done_;
  std::unique_ptr<obase::FrameworkThread> thread_;
};

}  // namespace ovroom
