// The stand-in's one messaging session: a small client of the fake meeting server's "/im/"
// endpoints. Requests run on a request thread and file transfers on a transfer thread of their
// own, so no request waits behind a file; every callback runs on the callback thread; a
// poll thread long-polls "/im/poll" for pushes and session events while logged in. The server
// names each login's session; polls and the logout carry that name, so a poll of an ended
// session never takes what is meant for the one logged in now.
//
// Ending a session (logout, kick-out, clean-up) wakes its poll's transfer at once and never
// waits for the network: once the call returns, no callback of that poll runs or starts. The
// ended poll thread is joined by the next login's request or by the clean-up. The clean-up also
// ends the request and the transfer under way at once and drops them and the queued ones without
// their callbacks.
//
// A push of the session that comes while no receiver is registered (the login's first poll may
// bring one before the login's last step registers it) is held, and handed to the receiver once
// one is, in the order pushes came and ahead of any later one; the session's end drops it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "request_thread.h"
#include "standin_http.h"
#include "stopped_threads.h"
#include "task_thread.h"
#include "vok/vok_sdk.h"

namespace vok {
namespace internal {

class Session {
 public:
  static Session& Get();

  bool Init(const std::string& data_dir, const SDKConfig& config);
  void SetDefaultServer(const std::string& url);
  void Cleanup();

  void SetKickoutCallback(Client::KickoutCallback cb);
  void SetReloginCallback(Client::LoginCallback cb);
  void SetDisconnectCallback(Client::DisconnectCallback cb);
  void SetMultispotCallback(Client::MultiSpotLoginCallback cb);
  void SetReceiver(PassThroughProxy::ReceivedHttpMsgCallback cb);

  int LoginState() const { return state_.load(); }
  bool Login(const std::string& app_key, const std::string& account, const std::string& token,
             const Client::LoginCallback& cb);
  void Logout(const Client::LogoutCallback& cb);

  void SendHttpRequest(const std::string& path, const std::string& headers_json,
                       const std::string& body,
                       const PassThroughProxy::SendHttpRequestCallback& cb);
  void RequestChatRoomEnter(int64_t room_id, const PluginIn::ChatRoomRequestEnterCallback& cb);
  bool Upload(const std::string& file_path, const std::string& tag, const DEPO::UploadCallback& cb);
  bool Download(const std::string& url, const DEPO::DownloadCallback& cb);

  // Pushes and session events: queued for the callback thread, or, given the poll that read
  // them (on its thread, one of the SDK's own), run there at once so they keep their order and
  // lose no time, unless that poll was stopped. A push is held while no receiver is registered
  // (see the file comment).
  void DeliverPush(const std::string& sender, const std::string& body,
                   const TransferAbort* poll = nullptr);
  void DeliverKickout(int client_type, int reason, const TransferAbort* poll = nullptr);
  void DeliverDisconnect(const TransferAbort* poll = nullptr);
  void DeliverRelogin(int res_code, int login_step, const TransferAbort* poll = nullptr);

  // The test controls.
  void RefuseNextLogin(int res_code);
  void SetLocalSession(bool local);
  void HoldLogout(bool hold);
  void HoldLoginSteps(bool hold);
  // While held, a poll that failed waits to poll again until the release.
  void HoldPollRetries(bool hold);
  std::string Endpoint();

 private:
  Session() = default;

  // Queues `task` on the callback thread; dropped when the SDK is not running.
  void Deliver(std::function<void()> task);
  // Queues `task` on the request thread, or a file transfer on the transfer thread; false when
  // the SDK is not running.
  bool Request(RequestThread::Task task);
  bool Transfer(RequestThread::Task task);
  // Runs on `client`; `abort` ends it early.
  HttpResult PostJson(HttpClient& client, const std::string& path, const std::string& body,
                      TransferAbort* abort);
  // The server's envelope code of a 200 reply, else a transport code (408 unreachable, the
  // HTTP status, or 500 for a body that cannot be read).
  static int ReplyCode(const HttpResult& result);
  // The session the server named in a login reply; empty when it named none.
  static std::string SessionOf(const HttpResult& result);
  // "&session=<id>" for the current session, or nothing.
  std::string SessionQuery();

  // Starts the poll of the session that was current when `ends_at_start` was read, if it still
  // is. Runs on the request thread.
  void StartPolling(const std::string& account, uint64_t ends_at_start);
  // Stops the poll without waiting for its transfer; see the file comment.
  void StopPolling();
  void PollLoop(const std::string& account, const std::shared_ptr<TransferAbort>& stop);
  void Run(std::function<void()> event, const TransferAbort* poll);
  // 200 when the reply was read, 410 when the server no longer knows the session, else 500.
  int DispatchPollReply(const std::string& body, const TransferAbort* poll);
  // Logs in again with the session's credentials after the server lost the session (it
  // restarted); true when the next poll can use the new one.
  bool RenewSession(const std::string& account, const std::shared_ptr<TransferAbort>& stop,
                    HttpClient& client);
  void WaitBeforeNextPoll(const std::shared_ptr<TransferAbort>& stop);
  void EndKickedOutSession();
  // Hands a push to the receiver, or holds it; on the thread that delivers it.
  void HandOnPush(const std::string& sender, const std::string& body, uint64_t stamp);
  // Hands the held pushes to the receiver, in order, while one is registered; on the callback
  // thread.
  void HandOnHeldPushes();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool initialized_ = false;
  std::string endpoint_;
  std::string default_server_;
  std::string data_dir_;
  std::unique_ptr<TaskThread> callback_thread_;
  std::unique_ptr<RequestThread> request_thread_;
  std::unique_ptr<RequestThread> transfer_thread_;

  Client::KickoutCallback kickout_cb_;
  Client::LoginCallback relogin_cb_;
  Client::DisconnectCallback disconnect_cb_;
  Client::MultiSpotLoginCallback multispot_cb_;
  PassThroughProxy::ReceivedHttpMsgCallback receiver_;

  std::atomic<int> state_{kVOKLoginStateUnLogin};
  bool login_running_ = false;
  // Counts the ends of sessions (logout, clean-up): a login answered after one ends does not
  // bring its session back.
  uint64_t session_ends_ = 0;
  std::string account_;
  std::string app_key_;
  std::string token_;
  std::string session_id_;  // as the server named it at the login
  int refuse_next_login_ = 0;
  bool local_session_ = false;
  bool hold_logout_ = false;
  bool hold_login_steps_ = false;
  bool hold_poll_retries_ = false;

  struct HeldPush {
    uint64_t number;
    std::string sender;
    std::string body;
    uint64_t stamp;
  };
  // Under mutex_. A held push stays first while it is handed on, so a push that comes meanwhile
  // waits behind it; cleared where a session ends.
  std::deque<HeldPush> held_pushes_;
  uint64_t pushes_held_ = 0;

  std::thread poll_thread_;
  std::shared_ptr<TransferAbort> poll_stop_;
  StoppedThreads stopped_polls_;
  // Held while a poll thread runs a callback, which may take mutex_; never taken under mutex_.
  std::mutex poll_delivery_mutex_;
};

}  // namespace internal
}  // namespace vok
