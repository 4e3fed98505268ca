/*
 * Tries the URLs of one request in order until an answer passes the business check. InvokeRequest
 * sends the URL at current_index_ and starts a switch timer; OnSubRequestResponse and
 * OnSubRequestTimeout advance the index and call it again. Sub-requests may overlap, because a
 * switch does not cancel the earlier one. An entry in timers_ stands for a sub-request that has
 * not answered yet, and a running timer for one whose switch delay has not passed. Success is
 * signalled at the first good answer, failure once the last URL was sent and the map is empty.
 */
#include "http_agent/logic/multiple_url_http_request_helper.h"

#include <algorithm>
#include <chrono>

#include "environment/secret_mask.h"
#include "http_agent/http_tools/http_tool.h"
#include "ov_base/log.h"
#include "ov_base/url_utils.h"

namespace ov_steadi {
namespace {

// How long a failure record may wait for the system resolver: it runs on a service thread.
constexpr int kFailureLookupLimitMs = 1000;

}  // namespace

// The log's clock converts local time back to epoch time, which gives the system clock's value;
// reading that directly spares a local-time conversion on every cache lookup.
int64_t SteadiNowMs() {
  // Wall-clock time, which can be adjusted while the program runs, so a later call may return a
  // smaller value.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// May block the caller for about limit_ms when the host is a name; an empty host or a literal
// returns without a lookup.
std::list<std::string> FailureHostAddresses(const std::string& url, int limit_ms) {
  const std::string host = ov_base::URLGetHost(url, false);
  if (host.empty()) return {};
  if (ov_base::IsIPAddress(host)) return {host};
  std::list<std::string> addresses;
  // A lookup that fails gives an empty list, even if some addresses were already filled in.
  if (ov_base::ResolveHostWithin(host, addresses, 8, 0, limit_ms) != 0) addresses.clear();
  return addresses;
}

// Serves as an identity: Connect and Emit pass its address to SignalKey, and the returned number
// plays no part.
int MultipleURLHttpRequestHelper::SIG_ALL_SUB_REQUEST_RETURN() { return 0; }

// Checked before each send and at each answer. An answer that arrives while exiting is dropped
// without a signal, and HttpAgent keeps the runner until its Stop.
bool MultipleURLHttpRequestHelper::UsableConfig() {
  std::shared_ptr<_EnvironmentConfig> config = GetConfig();
  return config && !config->IsExiting();
}

// Needs the configuration to be set first; without one, or while exiting, request_ keeps its empty
// default.
void MultipleURLHttpRequestHelper::SetRequest(const MultipleURLHttpRequest& request) {
  std::shared_ptr<_EnvironmentConfig> config = GetConfig();
  if (!config || config->IsExiting()) return;
  request_ = request;
  if (!config->IsHttpDNSEnabled()) {
    STEADI_LOG(ov_base::LV_APP)
        << "[multiple]Unenable httpdns,reset use_http_dns_if_fail flag false";
    // The changed copy travels back with the end signal, so HttpAgent sees the cleared flag and
    // fails the request without a query.
    request_.use_http_dns_if_fail = false;
  }
}

// Sends the URL at current_index_ without advancing it; the two handlers increment the index
// before calling again.
bool MultipleURLHttpRequestHelper::InvokeRequest() {
  if (!UsableConfig()) return false;
  if (request_.url_list.empty()) {
    STEADI_LOG(ov_base::LV_APP) << "[multiple] Request url list empty";
    // No signal follows on this path, so the callback is called here, and the owner must not call
    // it again.
    if (request_.complete_callback) request_.complete_callback(false, "", "");
    return false;
  }
  // Captured by value in both closures, since current_index_ may have moved on when the answer or
  // the time-out arrives.
  const int32_t index = current_index_;
  auto timer = std::make_shared<ov_base::Timer>(nullptr);
  // Entered before the request is posted, so the sub-request counts as unanswered from the start.
  timers_[index] = timer;
  const int64_t send_time = SteadiNowMs();
  const MultipleURLHttpRequest::URLEntry& entry = request_.url_list[index];

  HttpToolRequest tool_request;
  tool_request.headers = request_.headers;
  tool_request.time_out = request_.time_out;
  tool_request.post_flag = request_.post_flag;
  tool_request.url = entry.url;
  tool_request.host = entry.host;
  if (!request_.body.empty()) tool_request.body = request_.body;
  auto on_answer = ToWeakClosure(
      [this, index, send_time](int32_t code, const std::string& headers, const std::string& body) {
        OnSubRequestResponse(index, send_time, code, headers, body);
      });
  // Adapts the closure, which returns nothing, to a callback that has to return a bool.
  tool_request.callback = [on_answer](int32_t code, const std::string& headers,
                                      const std::string& body) {
    on_answer(code, headers, body);
    return true;
  };
  HttpTool::PostRequest(tool_request);
  STEADI_LOG(ov_base::LV_APP) << "[multiple]Send sub url request:" << MaskURLSecrets(entry.url);

  STEADI_LOG(ov_base::LV_APP) << "[multiple]Start timer index:" << index;
  // This is the delay before the next URL is tried, not the limit of the request itself. With the
  // defaults of 2000 and 7000 and three silent URLs, sends happen at about 0, 2000 and 4000 ms,
  // and the first URL can still win after the others were sent.
  timer->Start(request_.multiple_time_out,
               ToWeakClosure([this, index] { OnSubRequestTimeout(index); }));
  return true;
}

// With three URLs, index 1 gives 3 <= 2, false, and index 2 gives 3 <= 3, true. It feeds log
// lines; the switching code makes its own comparison.
bool MultipleURLHttpRequestHelper::AllURLsRequested() const {
  return static_cast<int64_t>(request_.url_list.size()) <= current_index_ + 1;
}

// Handles an answer for any index, including one whose switch delay has long passed. A good answer
// ends the request, a bad one may trigger the next URL, and the last outstanding bad one ends it
// with failure.
void MultipleURLHttpRequestHelper::OnSubRequestResponse(int32_t index, int64_t send_time,
                                                        int32_t code, const std::string& headers,
                                                        const std::string& body) {
  if (!UsableConfig()) return;
  if (index < 0 || static_cast<size_t>(index) >= request_.url_list.size()) return;
  STEADI_LOG(ov_base::LV_APP) << "[multiple][rsp]Index:" << index << " code :" << code;
  STEADI_LOG(ov_base::LV_APP) << "[multiple][rsp]All url requested :"
                              << (AllURLsRequested() ? "true" : "false");
  const std::string& url = request_.url_list[index].url;
  // Set by the business check through its reference parameter. Without a check every answer counts
  // as bad and none is recorded.
  bool need_statistic = false;
  const bool good = request_.business_check &&
                    request_.business_check(index, code, url, headers, body, need_statistic);
  if (good) {
    STEADI_LOG(ov_base::LV_APP) << "[multiple][rsp]Business check response true,index :" << index;
    STEADI_LOG(ov_base::LV_PRO) << "[multiple][rsp]Business check response url:"
                                << MaskURLSecrets(url);
    // Stopped before the signal so that no pending time-out sends another URL after success.
    for (auto& timer : timers_) timer.second->Stop();
    timers_.clear();
    // The slot may destroy this runner: nothing of it is touched after the emission.
    Emit<bool, const std::string&, const std::string&, const MultipleURLHttpRequest&>(
        ov_base::SignalKey(&MultipleURLHttpRequestHelper::SIG_ALL_SUB_REQUEST_RETURN), true,
        headers, body, request_);
    return;
  }
  STEADI_LOG(ov_base::LV_APP) << "[multiple][rsp]Business check response false,index :" << index;
  STEADI_LOG(ov_base::LV_PRO) << "[multiple][rsp]Business check response url:"
                              << MaskURLSecrets(url);
  // Done before any end signal, because HttpAgent reads failures() in its slot. It may hold this
  // thread for the resolver limit.
  if (need_statistic) RecordFailure(index, send_time, code);

  auto found = timers_.find(index);
  if (found != timers_.end()) {
    if (found->second->IsRunning()) {
      found->second->Stop();
      STEADI_LOG(ov_base::LV_APP) << "[multiple][rsp]Stop timer index :" << index;
    }
    // Erased because the answer is in. A time-out merely stops its timer and leaves the entry,
    // which is how unanswered sub-requests remain countable.
    timers_.erase(found);
    STEADI_LOG(ov_base::LV_APP) << "[multiple][rsp]Remove timer index :" << index;
  }

  if (static_cast<size_t>(current_index_) + 1 < request_.url_list.size()) {
    // A running timer will make the switch itself, so switching here too would skip ahead. If URL
    // 0 fails at 2500 ms while URL 1, sent at 2000, is still within its delay, nothing happens; if
    // URL 1 then fails at 3000, URL 2 goes out at once.
    const bool waiting = std::any_of(timers_.begin(), timers_.end(),
                                     [](const auto& timer) { return timer.second->IsRunning(); });
    STEADI_LOG(ov_base::LV_APP) << "[multiple][rsp]Has waitting request "
                                << (waiting ? "true" : "false");
    if (!waiting) {
      ++current_index_;
      STEADI_LOG(ov_base::LV_APP) << "[multiple][rsp]Switch to index :" << current_index_
                                  << " triggered by :" << index;
      STEADI_LOG(ov_base::LV_PRO) << "[multiple][rsp]Switch to url:"
                                  << MaskURLSecrets(request_.url_list[current_index_].url);
      InvokeRequest();
    }
    return;
  }
  // Earlier URLs may still be unanswered after the last one was sent, and one of them can yet
  // succeed. Failure therefore waits for the final answer, whose headers and body are the ones
  // passed on.
  if (timers_.empty()) {
    STEADI_LOG(ov_base::LV_APP) << "[multiple][rsp]All sub url has been requested";
    Emit<bool, const std::string&, const std::string&, const MultipleURLHttpRequest&>(
        ov_base::SignalKey(&MultipleURLHttpRequestHelper::SIG_ALL_SUB_REQUEST_RETURN), false,
        headers, body, request_);
  }
}

// Slowness alone is not a failure: nothing is recorded and the sub-request stays open. On the last
// URL no switch follows, and the outstanding answers decide the result.
void MultipleURLHttpRequestHelper::OnSubRequestTimeout(int32_t index) {
  STEADI_LOG(ov_base::LV_APP) << "[multiple][time out]Sub url request time out index:" << index;
  auto found = timers_.find(index);
  // Stopped but kept in the map, so it no longer counts as waiting while its answer is still
  // expected.
  if (found != timers_.end()) found->second->Stop();
  STEADI_LOG(ov_base::LV_APP) << "[multiple][time out]Stop sub url request timer index :" << index;
  STEADI_LOG(ov_base::LV_APP) << "[multiple][time out]All url requested :"
                              << (AllURLsRequested() ? "true" : "false");
  if (static_cast<size_t>(current_index_) + 1 < request_.url_list.size()) {
    ++current_index_;
    STEADI_LOG(ov_base::LV_APP) << "[multiple][time out]Switch to index :" << current_index_
                                << " triggered by :" << index;
    InvokeRequest();
  }
}

void MultipleURLHttpRequestHelper::RecordFailure(int32_t index, int64_t send_time, int32_t code) {
  const std::string& url = request_.url_list[index].url;
  // One record per code and URL: the same URL listed twice and failing twice with 500 is recorded
  // once.
  for (const ApiErrorRecord& record : failures_) {
    if (record.error_code == code && record.request_url == url) return;
  }
  ApiErrorRecord record;
  record.error_code = code;
  record.request_url = url;
  if (std::shared_ptr<_EnvironmentConfig> config = GetConfig()) record.appkey = config->GetAppKey();
  record.timestamp = SteadiNowMs();
  // Unsigned subtraction keeps the result right when the low 32 bits wrap: 100 minus 4294967046
  // gives 350.
  record.send_time = static_cast<int32_t>(static_cast<uint32_t>(record.timestamp) -
                                          static_cast<uint32_t>(send_time));
  // Looked up after the timestamp was taken, so the resolver's time does not inflate send_time.
  record.host_ip = FailureHostAddresses(url, kFailureLookupLimitMs);
  failures_.push_back(record);
}

}  // namespace ov_steadi
