/*
 * Requests over equivalent URLs are run here, and failed ones get a second chance through HTTP-DNS
 * addresses. InvokeMultipleURLHttpRequest gives a request to a runner kept in runners_; the
 * runner's end signal reaches OnAllSubRequestReturn, which reports failures, then either completes
 * the request or asks the HTTP-DNS service. That answer comes back to OnHttpDNSAnswer, which feeds
 * address URLs into InvokeMultipleURLHttpRequest again. QueryHostIP is a separate, blocking path
 * to the same service. fields_lock_ guards the worker, reporter and service pointers, and
 * runners_lock_ guards the runner map.
 */
#include "http_agent/logic/http_agent.h"

#include <condition_variable>
#include <nlohmann/json.hpp>

#include "environment/secret_mask.h"
#include "ov_base/json11_format.h"
#include "ov_base/log.h"
#include "ov_base/thread_local_info.h"
#include "ov_base/url_utils.h"

namespace ov_steadi {
namespace {

// Given for a literal address and for a time-out; AddressAnswer uses code 2 for an empty answer
// and 200 for addresses.
constexpr char kNoAnswer[] = "{\"code\" : 1}";

// The one answer of an address query; it outlives the wait, so a late answer writes into it
// harmlessly.
struct QueryAnswerSlot {
  // Guards the three values below; the waiting caller and the answering thread both take it.
  std::mutex mutex;
  std::condition_variable filled_changed;
  // Doubles as the wait predicate and as the mark that makes later answers return without writing.
  bool filled = false;
  bool found = false;
  std::string text;
};

}  // namespace

// Stop leaves null pointers and an empty map behind, so running it again after an explicit Stop
// finds nothing to do.
HttpAgent::~HttpAgent() { Stop(); }

bool HttpAgent::Start() {
  // The flag is never re-armed: a second Start returns true without doing anything, and a Start
  // after Stop does not bring the threads back.
  std::call_once(start_once_, [this] {
    auto worker = std::make_shared<ov_base::BaseThread>("http_agent_work");
    // Started before the hook is installed: a server-list update posted to it at once must not
    // be dropped by a thread that has not started yet.
    worker->Start();
    std::shared_ptr<StatisticCountTimerInvoker> reporter;
    {
      // Held just for the pointer writes; the reporter is started through a local copy after the
      // lock is released.
      std::lock_guard<std::mutex> lock(fields_lock_);
      worker_ = worker;
      if (!reporter_) reporter_ = std::make_shared<StatisticCountTimerInvoker>();
      reporter = reporter_;
    }
    reporter->Start();
    // The statistic reporter sends its reports through a hook fetched from the configuration, so
    // its requests enter at OnRequestHook instead of calling this class directly.
    if (std::shared_ptr<_EnvironmentConfig> config = GetConfig()) {
      config->SetHook(
          ToWeakClosure([this](const MultipleURLHttpRequest& request, bool post_to_worker) {
            OnRequestHook(request, post_to_worker);
          }));
    }
    auto service = std::make_shared<HttpDNSService>();
    service->SetConfig(GetConfig());
    {
      // The pointer is published before Init, which runs outside fields_lock_ so that
      // http_dns_service() callers need not wait for it.
      std::lock_guard<std::mutex> lock(fields_lock_);
      http_dns_service_ = service;
    }
    service->Init();
  });
  return true;
}

void HttpAgent::Stop() {
  std::shared_ptr<ov_base::BaseThread> worker;
  std::shared_ptr<StatisticCountTimerInvoker> reporter;
  std::shared_ptr<HttpDNSService> service;
  {
    std::lock_guard<std::mutex> lock(fields_lock_);
    // Swapping takes ownership under the lock and lets the stopping happen without it. A task
    // still on the worker may call statistic_reporter() or http_dns_service(), so holding
    // fields_lock_ while waiting for that thread could deadlock.
    worker.swap(worker_);
    reporter.swap(reporter_);
    service.swap(http_dns_service_);
  }
  if (worker) worker->Stop();
  if (reporter) reporter->Stop();
  if (service) service->Uninit();
  // Runners whose answers will never come (their threads are gone) are released here.
  std::map<MultipleURLHttpRequestHelper*, std::shared_ptr<MultipleURLHttpRequestHelper>> runners;
  {
    std::lock_guard<std::mutex> lock(runners_lock_);
    // The local map outlives this block, so the runners are destroyed after runners_lock_ is
    // released. A signal that arrives later finds no key and returns at once.
    runners.swap(runners_);
  }
}

// The returned copy keeps the service alive for the caller even if Stop swaps the member out
// meanwhile. Null before Start has published it and after Stop, so callers check it.
std::shared_ptr<HttpDNSService> HttpAgent::http_dns_service() {
  std::lock_guard<std::mutex> lock(fields_lock_);
  return http_dns_service_;
}

std::shared_ptr<StatisticCountTimerInvoker> HttpAgent::statistic_reporter() {
  std::lock_guard<std::mutex> lock(fields_lock_);
  return reporter_;
}

// A request waiting for its HTTP-DNS answer is not counted: its failed runner has left the map and
// the retry runner does not exist yet.
size_t HttpAgent::RunningRequestCount() {
  std::lock_guard<std::mutex> lock(runners_lock_);
  return runners_.size();
}

// Picks the thread for a hooked request. With post_to_worker false and a loop on the calling
// thread, the request starts right here; otherwise it goes to the worker.
void HttpAgent::OnRequestHook(const MultipleURLHttpRequest& request, bool post_to_worker) {
  std::shared_ptr<ov_base::BaseThread> worker;
  {
    std::lock_guard<std::mutex> lock(fields_lock_);
    worker = worker_;
  }
  // A runner lives on the loop of the thread that starts it; a caller without one would get the
  // answer on a transfer thread while it still starts the runner, so the worker takes it.
  ov_base::ThreadLocalInfo* info = ov_base::GetThreadLocalInfo();
  const bool caller_has_loop = info && info->task_loop;
  // Without a worker, before Start or after Stop, even a request meant for it falls through and
  // starts on the calling thread.
  if ((post_to_worker || !caller_has_loop) && worker) {
    // The request is captured by value because the caller's reference may be gone when the task
    // runs.
    worker->PostTask(ToWeakClosure([this, request] { InvokeMultipleURLHttpRequest(request); }));
    return;
  }
  InvokeMultipleURLHttpRequest(request);
}

void HttpAgent::InvokeMultipleURLHttpRequest(const MultipleURLHttpRequest& request) {
  auto runner = std::make_shared<MultipleURLHttpRequestHelper>();
  // Must come before SetRequest, which stores nothing when the runner has no configuration.
  runner->SetConfig(GetConfig());
  runner->SetRequest(request);
  // The slot captures this raw pointer, not the shared_ptr, which would let the runner's own
  // connection keep it alive. OnAllSubRequestReturn uses it as a lookup key and works with the
  // owner found in the map.
  MultipleURLHttpRequestHelper* key = runner.get();
  runner->Connect<bool, const std::string&, const std::string&, const MultipleURLHttpRequest&>(
      ov_base::SignalKey(&MultipleURLHttpRequestHelper::SIG_ALL_SUB_REQUEST_RETURN),
      ToWeakClosure([this, key](bool success, const std::string& headers, const std::string& body,
                                const MultipleURLHttpRequest& stored) {
        OnAllSubRequestReturn(key, success, headers, body, stored);
      }));
  STEADI_LOG(ov_base::LV_APP) << "[multiple]Invoke send multiple_time_out:"
                              << request.multiple_time_out << " time_out:" << request.time_out
                              << " use http dns:" << request.use_http_dns_if_fail;
  {
    auto line = STEADI_LOG(ov_base::LV_APP);
    line << "[multiple]"
         << "Invoke send multiple url\r\n-----------------------\r\nurl list:\r\n";
    for (const auto& entry : request.url_list) {
      line << "host:" << entry.host << " url:" << MaskURLSecrets(entry.url) << "\r\n";
    }
    line << "-----------------------";
  }
  {
    std::lock_guard<std::mutex> lock(runners_lock_);
    // Registered before the request is sent: an end signal whose key is not in the map is ignored,
    // and the request would never complete. From here on the map is what keeps the runner alive
    // once this method returns.
    runners_[key] = runner;
  }
  // Called without runners_lock_, because an empty URL list makes InvokeRequest call
  // complete_callback directly, and that callback may start another request, which locks the same
  // non-recursive mutex.
  if (!runner->InvokeRequest()) {
    // Ended without its signal (no URL, no configuration, exiting): nothing else would free it.
    std::lock_guard<std::mutex> lock(runners_lock_);
    runners_.erase(key);
  }
}

// Takes the runner out of the map, reports its failures, then ends in one of three ways: success
// callback, failure callback, or an HTTP-DNS query that postpones the callback.
void HttpAgent::OnAllSubRequestReturn(MultipleURLHttpRequestHelper* key, bool success,
                                      const std::string& headers, const std::string& body,
                                      const MultipleURLHttpRequest& stored) {
  std::shared_ptr<MultipleURLHttpRequestHelper> runner;
  {
    std::lock_guard<std::mutex> lock(runners_lock_);
    auto found = runners_.find(key);
    // Finding and erasing under one lock lets one call claim the runner; a repeated signal, or one
    // after Stop, ends here.
    if (found == runners_.end()) return;
    runner = found->second;
    runners_.erase(found);
  }
  // The runner is released when this slot returns; `stored` lives in it until then.
  const MultipleURLHttpRequest request = stored;
  std::shared_ptr<StatisticCountTimerInvoker> reporter = statistic_reporter();
  // Failures are reported even when the request succeeded, for instance when the first URL failed
  // its check and the second passed.
  if (!runner->failures().empty() && reporter) {
    STEADI_LOG(ov_base::LV_APP) << "[multiple]Request fail need statics size "
                                << runner->failures().size();
    reporter->Invoke(runner->failures(), false);
  }
  if (success) {
    if (request.complete_callback) request.complete_callback(true, headers, body);
    STEADI_LOG(ov_base::LV_APP) << "[multiple]Request return,release request object";
    return;
  }
  STEADI_LOG(ov_base::LV_APP) << "[multiple]Request return false, use http dns if fail:"
                              << request.use_http_dns_if_fail;
  // Captures by reference, so it may be used only inside this call. The query closure below copies
  // the same values because it can run after this method has returned.
  auto fail = [&request, &headers, &body] {
    if (request.complete_callback) request.complete_callback(false, headers, body);
  };
  if (!request.use_http_dns_if_fail) {
    fail();
    return;
  }
  // The vector holds each host once in first-seen order, the map all URLs of a host. URLs on hosts
  // a, b, a give hosts {a, b} and two URLs under a.
  std::vector<std::string> hosts;
  std::map<std::string, std::vector<std::string>> urls_by_host;
  for (const auto& entry : request.url_list) {
    const std::string host = ov_base::URLGetHost(entry.url, false);
    // An address literal leaves nothing to resolve, so such URLs take no part in the retry.
    if (host.empty() || ov_base::IsIPAddress(host)) continue;
    if (!urls_by_host.count(host)) hosts.push_back(host);
    urls_by_host[host].push_back(entry.url);
  }
  if (hosts.empty()) {
    STEADI_LOG(ov_base::LV_APP) << "[multiple]Use http dns,host list empty";
    fail();
    return;
  }
  STEADI_LOG(ov_base::LV_APP) << "[multiple]Use http dns,host:";
  for (const std::string& host : hosts) STEADI_LOG(ov_base::LV_APP) << "[multiple] -- " << host;
  std::shared_ptr<HttpDNSService> service = http_dns_service();
  // Exactly one side completes the request: a missing service or a refused query fails it here,
  // while an accepted one leaves the callback to OnHttpDNSAnswer or the retry.
  const bool accepted =
      service &&
      service->InvokeQuery(
          request.http_dns_family, hosts,
          ToWeakClosure([this, request, urls_by_host, headers, body](const HostAddressMap& answer) {
            OnHttpDNSAnswer(request, urls_by_host, headers, body, answer);
          }));
  if (!accepted) fail();
}

// Builds the retry from a copy of the failed request, keeping its callbacks, body and time-outs.
// The headers and body passed in are those of the failed attempt and are used when no retry URL
// results.
void HttpAgent::OnHttpDNSAnswer(const MultipleURLHttpRequest& failed,
                                const std::map<std::string, std::vector<std::string>>& urls_by_host,
                                const std::string& headers, const std::string& body,
                                const HostAddressMap& answer) {
  MultipleURLHttpRequest retry = failed;
  retry.use_http_dns_if_fail = false;  // a retry never triggers another
  retry.url_list.clear();
  for (const auto& host_addresses : answer) {
    STEADI_LOG(ov_base::LV_APP) << "[multiple]User http dns, host:" << host_addresses.first
                                << "ip list:";
    auto urls = urls_by_host.find(host_addresses.first);
    for (const std::string& address : host_addresses.second) {
      STEADI_LOG(ov_base::LV_APP) << "[multiple]User http dns, ------" << address;
      // Addresses for a host that was not asked about are logged and otherwise skipped.
      if (urls == urls_by_host.end()) continue;
      // Ordered by address first: two addresses and URLs u1, u2 give address 1 with u1, u2, then
      // address 2 with u1, u2, four entries in all. The host name is stored beside the URL, since
      // the URL itself no longer carries it.
      for (const std::string& url : urls->second) {
        retry.url_list.push_back({ReplaceURLHost(url, address), host_addresses.first});
      }
    }
  }
  if (retry.url_list.empty()) {
    STEADI_LOG(ov_base::LV_APP) << "[multiple]Use http dns,url empty";
    if (failed.complete_callback) failed.complete_callback(false, headers, body);
    return;
  }
  // If the retry fails too, OnAllSubRequestReturn sees the cleared flag and calls the failure
  // callback, which ends the chain.
  InvokeMultipleURLHttpRequest(retry);
}

// Cuts by offsets so that scheme, port, path and query stay as they were: with a host spanning 8
// to 13, the first 8 characters, the address and everything from 13 on are joined. A URL without a
// host comes back unchanged.
std::string HttpAgent::ReplaceURLHost(const std::string& url, const std::string& address) {
  const ov_base::URLComponents parts = ov_base::ParseURL(url);
  if (!parts.host.is_nonempty()) return url;
  return url.substr(0, parts.host.begin) + address + url.substr(parts.host.end());
}

std::string HttpAgent::AddressAnswer(const HostAddressMap& answer, bool* found) {
  if (answer.empty()) {
    *found = false;
    return ov_base::Json11Dump(nlohmann::json{{"code", 2}});
  }
  nlohmann::json ipv4 = nlohmann::json::array();
  nlohmann::json ipv6 = nlohmann::json::array();
  // Reads the first host's entry alone, which fits QueryHostIP's queries for a single host.
  for (const std::string& address : answer.begin()->second) {
    // Stays 0 when the family is not determined; such an address goes into neither list.
    int family = 0;
    ov_base::HostIPFamily(address, family);
    if (family == 1) ipv4.push_back(address);
    if (family == 2) ipv6.push_back(address);
  }
  nlohmann::json data = nlohmann::json::object();
  // A family without addresses has no key at all, not an empty array.
  if (!ipv4.empty()) data["ipv4"] = ipv4;
  if (!ipv6.empty()) data["ipv6"] = ipv6;
  *found = true;
  return ov_base::Json11Dump(nlohmann::json{{"code", 200}, {"data", data}});
}

// Tries the cheap answers first, then blocks the calling thread for up to wait_ms. Calling it on
// the thread that delivers the answer would stall that answer until the time-out.
bool HttpAgent::QueryHostIP(const std::string& host, int32_t family, std::string& result,
                            int wait_ms) {
  std::shared_ptr<_EnvironmentConfig> config = GetConfig();
  // On this return and the next one result is left as the caller passed it.
  if (!config) return false;
  if (!config->IsHttpDNSEnabled()) {
    STEADI_LOG(ov_base::LV_APP) << "[HttpAgent]QueryHostIP unenable httpdns, return false";
    return false;
  }
  if (ov_base::IsIPAddress(host)) {
    result = kNoAnswer;
    return false;
  }
  // Values other than 0 and 1 become 2: 0 stays 0, 1 stays 1, and 5 or -1 turn into 2.
  const int32_t query_family = family == 0 || family == 1 ? family : 2;
  std::shared_ptr<HttpDNSService> service = http_dns_service();
  std::list<std::string> fresh;
  if (service && service->LookupFresh(query_family, host, fresh)) {
    // A fresh answer needs neither the manager thread nor the network.
    bool found = false;
    result = AddressAnswer({{host, fresh}}, &found);
    return found;
  }
  auto slot = std::make_shared<QueryAnswerSlot>();
  if (service) {
    service->InvokeQuery(query_family, {host}, [slot](const HostAddressMap& answer) {
      bool found = false;
      // The text is built before locking, so the mutex is held just for the hand-over.
      std::string text = AddressAnswer(answer, &found);
      std::lock_guard<std::mutex> lock(slot->mutex);
      if (slot->filled) return;
      slot->filled = true;
      slot->found = found;
      slot->text = std::move(text);
      slot->filled_changed.notify_all();
    });
  }
  std::unique_lock<std::mutex> lock(slot->mutex);
  // The predicate covers an answer that arrived before the wait began, as well as spurious
  // wake-ups.
  if (!slot->filled_changed.wait_for(lock, std::chrono::milliseconds(wait_ms),
                                     [&slot] { return slot->filled; })) {
    result = kNoAnswer;
    return false;
  }
  // The wait returns with the mutex held again, so text and found are read as one consistent
  // answer.
  result = slot->text;
  return slot->found;
}

}  // namespace ov_steadi
