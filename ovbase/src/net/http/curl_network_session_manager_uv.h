#pragma once

#include <curl/curl.h>

#include <deque>
#include <map>
#include <memory>
#include <set>

#include "extension/callback/weak_callback.h"
#include "net/http/curl_network_session.h"
#include "net/message_pump_uv.h"

namespace net {

// The transfer driver of the transfer thread: runs transfers through libcurl's multi-socket
// interface, with libuv watching the sockets libcurl names. At most `limit` transfers run at
// once; the rest wait first in, first out. Everything here runs on the transfer thread.
class CurlNetworkSessionManager : public obase::SupportWeakCallback {
 public:
  static constexpr int kMaxRunning = 63;

  CurlNetworkSessionManager(std::weak_ptr<MessageLoopCurrentForUV> loop, int limit);
  // Drops every transfer without a completion and closes its connections.
  ~CurlNetworkSessionManager() override;

  void AddSession(std::shared_ptr<CurlNetworkSession> session);
  void RemoveSession(std::shared_ptr<CurlNetworkSession> session);

  int limit() const { return limit_; }
  size_t running_count() const { return running_.size(); }
  size_t queued_count() const { return queue_.size(); }

 private:
  class CurlWatcher;

  static int OnSocket(CURL* easy, curl_socket_t socket, int what, void* driver, void* watcher);
  static int OnTimer(CURLM* multi, long timeout_ms, void* driver);

  void CreateMultiHandle();
  void CreateAndQueue(std::shared_ptr<CurlNetworkSession> session);
  void StartNextSession();
  void DoStartNextSession();
  void DoRemoveSession(const std::shared_ptr<CurlNetworkSession>& session);
  // Fails a transfer that can never run with the never-started result.
  void FailUnstarted(const std::shared_ptr<CurlNetworkSession>& session);
  void HandleSocket(curl_socket_t socket, int what, CurlWatcher* watcher);
  void OnSocketEvent(curl_socket_t socket, int flags);
  void ReadDoneMessages();
  void SetTimeout(long timeout_ms);
  void OnTimeout();
  void StopWatcher(CurlWatcher* watcher);
  bool PostTask(const char* function, int line, std::function<void()> task, long delay_ms = 0,
                bool guard_with_timeout_flag = false);

  int running_count_ = 0;
  int limit_;
  CURLM* multi_ = nullptr;
  // Name lookups and TLS sessions shared by the thread's transfers (each has an easy handle of
  // its own), so that a new connection to a known server resumes its TLS session.
  CURLSH* share_ = nullptr;
  obase::WeakCallbackFlag timeout_flag_;
  std::map<CurlNetworkSession*, std::shared_ptr<CurlNetworkSession>> running_;
  std::deque<std::shared_ptr<CurlNetworkSession>> queue_;
  std::weak_ptr<MessageLoopCurrentForUV> loop_;
  // Watchers belong to sockets; libcurl tells when a socket is no longer of interest.
  std::set<CurlWatcher*> watchers_;
};

}  // namespace net
