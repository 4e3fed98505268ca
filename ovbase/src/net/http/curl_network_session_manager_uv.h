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
// interface, with libuv watching the sockets libcurl names and a libuv timer standing for
// libcurl's. At most `limit` transfers run at once; the rest wait first in, first out.
// Everything here runs on the transfer thread. libcurl is driven straight from the loop's
// callbacks: a transfer starts when it is added or when another ends, and libcurl's timer is a
// libuv timer, so no start, removal or timer change costs a task of the thread's message loop.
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
  static void OnTimerDue(uv_timer_t* timer);

  void CreateMultiHandle();
  void CreateAndQueue(const std::shared_ptr<CurlNetworkSession>& session);
  // Starts queued transfers while fewer than the limit run; inside a call into libcurl it only
  // notes that it must, and the call's end starts them (libcurl may not be re-entered).
  void StartQueued();
  void DoRemoveSession(const std::shared_ptr<CurlNetworkSession>& session);
  // Fails a transfer that can never run with the never-started result.
  void FailUnstarted(const std::shared_ptr<CurlNetworkSession>& session);
  void HandleSocket(curl_socket_t socket, int what, CurlWatcher* watcher);
  void OnSocketEvent(curl_socket_t socket, int flags);
  // One socket action (or the time-out action for CURL_SOCKET_TIMEOUT), then the done messages.
  void Act(curl_socket_t socket, int flags);
  void ReadDoneMessages();
  void SetTimeout(long timeout_ms);
  void OnTimeout();
  void StopWatcher(CurlWatcher* watcher);

  int running_count_ = 0;
  int limit_;
  CURLM* multi_ = nullptr;
  // Name lookups and TLS sessions shared by the thread's transfers (each has an easy handle of
  // its own), so that a new connection to a known server resumes its TLS session.
  CURLSH* share_ = nullptr;
  // libcurl's timer, on the pump's libuv loop; freed by its close callback.
  uv_timer_t* timer_ = nullptr;
  // Set while libcurl runs a call of ours, and when a start had to wait for its end.
  bool in_curl_ = false;
  bool start_pending_ = false;
  std::map<CurlNetworkSession*, std::shared_ptr<CurlNetworkSession>> running_;
  std::deque<std::shared_ptr<CurlNetworkSession>> queue_;
  std::weak_ptr<MessageLoopCurrentForUV> loop_;
  // Watchers belong to sockets; libcurl tells when a socket is no longer of interest.
  std::set<CurlWatcher*> watchers_;
};

}  // namespace net
