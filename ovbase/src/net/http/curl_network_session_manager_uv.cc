#include "net/http/curl_network_session_manager_uv.h"

#include <utility>

#include "base/threading/exit_stop.h"
#include "net/http/http_log.h"

namespace net {

// Watches one socket for the driver, from libcurl's first interest in it until libcurl lets it go.
class CurlNetworkSessionManager::CurlWatcher : public MessagePumpForUV::Watcher {
 public:
  CurlWatcher(curl_socket_t socket, CurlNetworkSessionManager* driver)
      : Watcher(socket, true), driver_(driver) {}

  void OnEvent(int socket, int events, bool error) override {
    NET_HTTP_LOG(obase::LV_PRO, "[net][http] Event {0}, #0x{1}") << events << socket;
    driver_->OnSocketEvent(socket, error ? CURL_CSELECT_ERR : events);
  }

 protected:
  ~CurlWatcher() override = default;

 private:
  CurlNetworkSessionManager* driver_;
};

CurlNetworkSessionManager::CurlNetworkSessionManager(std::weak_ptr<MessageLoopCurrentForUV> loop,
                                                     int limit)
    : limit_(limit < 0 || limit > kMaxRunning ? kMaxRunning : limit), loop_(std::move(loop)) {
  std::shared_ptr<MessageLoopCurrentForUV> current = loop_.lock();
  if (!current) return;
  timer_ = new uv_timer_t;
  uv_timer_init(current->uv_loop(), timer_);
  timer_->data = this;
  CreateMultiHandle();
}

CurlNetworkSessionManager::~CurlNetworkSessionManager() {
  if (timer_) {
    uv_timer_stop(timer_);
    timer_->data = nullptr;
    // Freed once libuv has let it go, at the latest when the pump closes its loop.
    uv_close(reinterpret_cast<uv_handle_t*>(timer_),
             [](uv_handle_t* handle) { delete reinterpret_cast<uv_timer_t*>(handle); });
    timer_ = nullptr;
  }
  if (multi_) {
    for (auto& entry : running_) curl_multi_remove_handle(multi_, entry.second->handle());
    // The pooled connections close without calling back into a driver on its way out; their
    // watchers stop first, while their sockets are still open.
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, nullptr);
  }
  for (CurlWatcher* watcher : std::set<CurlWatcher*>(watchers_)) StopWatcher(watcher);
  if (multi_) curl_multi_cleanup(multi_);
  multi_ = nullptr;
  for (auto& entry : running_) entry.second->Abandon();
  running_.clear();
  for (auto& session : queue_) session->Abandon();
  queue_.clear();
  // Every easy handle that used it is gone by now.
  if (share_) curl_share_cleanup(share_);
  share_ = nullptr;
}

void CurlNetworkSessionManager::CreateMultiHandle() {
  multi_ = curl_multi_init();
  if (!multi_) {
    NET_HTTP_LOG(obase::LV_ERR, "[net][http] Create multi handle failed");
    return;
  }
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlNetworkSessionManager::OnSocket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlNetworkSessionManager::OnTimer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(kMaxRunning));
  // Idle connections are kept for as many transfers as may run at once. Left alone, the cache
  // follows the number of easy handles added, and as transfers end it shrinks and closes
  // connections that the next transfers then open again.
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(limit_));
  // One transfer per connection at a time: Debian's libcurl stalls HTTP/2 streams that share a
  // connection until they time out. HTTP/2 itself, and reusing an idle connection, stay.
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
  // Used on this thread alone, so it needs no lock callbacks.
  share_ = curl_share_init();
  if (share_) {
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
}

void CurlNetworkSessionManager::AddSession(std::shared_ptr<CurlNetworkSession> session) {
  if (!session || session->handle()) {
    NET_HTTP_LOG(obase::LV_WAR, "[net][http] 0x{0} is not nullptr or already managed")
        << static_cast<const void*>(session.get());
    return;
  }
  NET_HTTP_LOG(obase::LV_APP, "[net][http] AddSession ID {0}") << session->id();
  CreateAndQueue(session);
}

void CurlNetworkSessionManager::CreateAndQueue(const std::shared_ptr<CurlNetworkSession>& session) {
  if (!multi_ || !session->CreateHandle()) {
    // The transfer can never run: its owner hears so rather than waiting forever.
    if (session->handle()) session->OnFailure();
    FailUnstarted(session);
    return;
  }
  curl_easy_setopt(session->handle(), CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(session->handle(), CURLOPT_PRIVATE, session.get());
  if (share_) curl_easy_setopt(session->handle(), CURLOPT_SHARE, share_);
  queue_.push_back(session);
  session->OnQueued();
  StartQueued();
}

void CurlNetworkSessionManager::FailUnstarted(const std::shared_ptr<CurlNetworkSession>& session) {
  session->set_result(CurlNetworkSession::kResultNeverStarted);
  session->ReleaseHandle();
}

void CurlNetworkSessionManager::StartQueued() {
  if (in_curl_) {
    start_pending_ = true;
    return;
  }
  start_pending_ = false;
  while (static_cast<int>(running_.size()) < limit_ && !queue_.empty()) {
    std::shared_ptr<CurlNetworkSession> session = std::move(queue_.front());
    queue_.pop_front();
    running_[session.get()] = session;
    in_curl_ = true;
    const CURLMcode code = curl_multi_add_handle(multi_, session->handle());
    in_curl_ = false;
    if (code != CURLM_OK) {
      NET_HTTP_LOG(obase::LV_ERR, "[net][http] Add easy handle failed{0}")
          << static_cast<int>(code);
      running_.erase(session.get());
      FailUnstarted(session);
    }
  }
}

void CurlNetworkSessionManager::RemoveSession(std::shared_ptr<CurlNetworkSession> session) {
  DoRemoveSession(session);
  StartQueued();
}

void CurlNetworkSessionManager::DoRemoveSession(
    const std::shared_ptr<CurlNetworkSession>& session) {
  auto found = running_.find(session.get());
  if (found == running_.end()) return;
  std::shared_ptr<CurlNetworkSession> held = found->second;
  curl_multi_remove_handle(multi_, held->handle());
  running_.erase(found);
  held->ReleaseHandle();
  NET_HTTP_LOG(obase::LV_APP, "[net][http] RemoveSession ID {0}") << held->id();
}

int CurlNetworkSessionManager::OnSocket(CURL* easy, curl_socket_t socket, int what, void* driver,
                                        void* watcher) {
  NET_HTTP_LOG(obase::LV_PRO, "[net][http]cURL action {0}, #0x{1}/{2}")
      << what << static_cast<const void*>(easy) << socket;
  static_cast<CurlNetworkSessionManager*>(driver)->HandleSocket(socket, what,
                                                                static_cast<CurlWatcher*>(watcher));
  return 0;
}

void CurlNetworkSessionManager::HandleSocket(curl_socket_t socket, int what, CurlWatcher* watcher) {
  if (what == CURL_POLL_IN || what == CURL_POLL_OUT || what == CURL_POLL_INOUT) {
    const int events =
        (what & CURL_POLL_IN ? UV_READABLE : 0) | (what & CURL_POLL_OUT ? UV_WRITABLE : 0);
    if (!watcher) {
      watcher = new CurlWatcher(socket, this);
      watchers_.insert(watcher);
      curl_multi_assign(multi_, socket, watcher);
    }
    std::shared_ptr<MessageLoopCurrentForUV> loop = loop_.lock();
    if (!loop || !loop->Watch(watcher, events)) {
      curl_multi_assign(multi_, socket, nullptr);
      StopWatcher(watcher);
    }
  } else if (what == CURL_POLL_REMOVE && watcher) {
    curl_multi_assign(multi_, socket, nullptr);
    StopWatcher(watcher);
  }
}

void CurlNetworkSessionManager::StopWatcher(CurlWatcher* watcher) {
  if (watchers_.erase(watcher) == 0) return;
  watcher->Stop();  // deletes itself once libuv has let its handle go
}

void CurlNetworkSessionManager::OnSocketEvent(curl_socket_t socket, int flags) {
  if (!multi_) return;
  Act(socket, flags);
}

void CurlNetworkSessionManager::Act(curl_socket_t socket, int flags) {
  in_curl_ = true;
  const CURLMcode code = curl_multi_socket_action(multi_, socket, flags, &running_count_);
  in_curl_ = false;
  const bool timeout = socket == CURL_SOCKET_TIMEOUT;
  if (code != CURLM_OK) {
    if (timeout) {
      NET_HTTP_LOG(obase::LV_ERR, "[net][http] Timeout action failed: {0}")
          << static_cast<int>(code);
    } else {
      NET_HTTP_LOG(obase::LV_ERR, "[net][http] Socket action failed: {0}")
          << static_cast<int>(code);
    }
  }
  if (!timeout || code == CURLM_OK) ReadDoneMessages();
  if (!timeout && running_count_ < 1) {
    NET_HTTP_LOG(obase::LV_PRO, "[net][http] The last transfer done, kill timeout");
    if (timer_) uv_timer_stop(timer_);
  }
  // The transfers that ended made room; the next ones start now.
  StartQueued();
}

void CurlNetworkSessionManager::ReadDoneMessages() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CurlNetworkSession* transfer = nullptr;
    if (curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer) != CURLE_OK) break;
    auto found = running_.find(transfer);
    if (found == running_.end()) continue;
    std::shared_ptr<CurlNetworkSession> session = found->second;
    const int result = static_cast<int>(message->data.result);
    session->set_result(result);
    if (result != 0) {
      NET_HTTP_LOG(obase::LV_ERR, "[net][http] #0x{0} error {1}, {2} running")
          << static_cast<const void*>(transfer) << result << running_count_;
      session->OnFailure();
    } else {
      session->OnSuccess();
    }
    // Completion belongs to libcurl's "done" message alone, never to a socket going away.
    DoRemoveSession(session);
  }
}

int CurlNetworkSessionManager::OnTimer(CURLM*, long timeout_ms, void* driver) {
  NET_HTTP_LOG(obase::LV_PRO, "[net][http]cURL set timeout: {0}") << timeout_ms;
  static_cast<CurlNetworkSessionManager*>(driver)->SetTimeout(timeout_ms);
  return 0;
}

void CurlNetworkSessionManager::SetTimeout(long timeout_ms) {
  if (!timer_) return;
  // libcurl must not be re-entered from its timer callback: even "now" waits for the loop's next
  // turn, where the libuv timer runs it once for every transfer added in this turn.
  const long delay = timeout_ms < 0 ? 1000 : timeout_ms;
  // From a fresh loop clock: the cached one may lag by the work done since the loop last woke.
  if (delay > 0) uv_update_time(timer_->loop);
  uv_timer_start(timer_, &CurlNetworkSessionManager::OnTimerDue, static_cast<uint64_t>(delay), 0);
}

void CurlNetworkSessionManager::OnTimerDue(uv_timer_t* timer) {
  const base::ExitStop::ScopedWork work(true);  // the transfer thread stops here at the exit
  if (auto* driver = static_cast<CurlNetworkSessionManager*>(timer->data)) driver->OnTimeout();
}

void CurlNetworkSessionManager::OnTimeout() {
  if (!multi_) return;
  Act(CURL_SOCKET_TIMEOUT, 0);
}

}  // namespace net
