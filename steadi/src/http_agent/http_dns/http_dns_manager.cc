/*
 * Resolves host names by asking a list of HTTP DNS servers, and keeps that list up to date.
 * Start-up loads the cached server list and host cache, then either reloads the list or sets a
 * timer for it; each finished reload, good or bad, schedules the next. A query is posted to the
 * task loop and answered from the host cache where possible. Missing hosts are requested and
 * looked up a second time before the callback runs, while stale ones are answered at once and
 * refreshed behind the caller's back.
 */
#include "http_agent/http_dns/http_dns_manager.h"

#include <algorithm>
#include <limits>

#include "http_agent/logic/multiple_url_http_request.h"
#include "http_agent/logic/multiple_url_http_request_helper.h"
#include "ov_base/json11_format.h"
#include "ov_base/log.h"

namespace ov_steadi {
namespace {

constexpr int64_t kRetryStepMs = 60000;
constexpr int32_t kMaxFailCount = 5;
constexpr int64_t kDefaultTtlMs = 3600000;

std::string Joined(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? separator : "") + items[i];
  return out;
}

std::string Joined(const std::list<std::string>& items) {
  return Joined(std::vector<std::string>(items.begin(), items.end()), "|");
}

}  // namespace

std::vector<HttpDNSServer> HttpDNSServerList::GetServers(int32_t family) {
  std::lock_guard<std::recursive_mutex> lock(list_lock_);
  // The domain itself always comes first. GetServerHost takes domain_lock_ while list_lock_ is
  // held; SetServers takes the two in the same order, so the calls cannot deadlock.
  std::vector<HttpDNSServer> servers = {{true, 443, GetServerHost()}};
  if (family == 1) {
    servers.insert(servers.end(), ipv4_.begin(), ipv4_.end());
  } else if (family == 2) {
    servers.insert(servers.end(), ipv6_.begin(), ipv6_.end());
  } else if (family == 0) {
    // Family 0 alternates the two lists: IPv4 servers A, B and IPv6 server X give the domain, A,
    // X, B. The longer list simply runs on once the other is used up.
    for (size_t i = 0; i < std::max(ipv4_.size(), ipv6_.size()); ++i) {
      if (i < ipv4_.size()) servers.push_back(ipv4_[i]);
      if (i < ipv6_.size()) servers.push_back(ipv6_[i]);
    }
  }
  return servers;
}

std::string HttpDNSServerList::GetServerHost() {
  std::lock_guard<std::recursive_mutex> lock(domain_lock_);
  return domain_;
}

void HttpDNSServerList::SetServers(const std::string& domain,
                                   const std::vector<HttpDNSServer>& ipv4,
                                   const std::vector<HttpDNSServer>& ipv6) {
  std::lock_guard<std::recursive_mutex> list_lock(list_lock_);
  std::lock_guard<std::recursive_mutex> domain_lock(domain_lock_);
  domain_ = domain;
  // An empty list keeps the servers known so far, so an answer that lacks one family does not wipe
  // it out.
  if (!ipv4.empty()) ipv4_ = ipv4;
  if (!ipv6.empty()) ipv6_ = ipv6;
}

HttpDNSManager::HttpDNSManager() : ov_base::BaseThread("http dns manager") {}

HttpDNSManager::~HttpDNSManager() {
  if (reload_timer_) reload_timer_->Stop();
}

int64_t HttpDNSManager::RetryDelayMs(int32_t fail_count) {
  // The count is held between 1 and 5: 0 gives 60000 ms, 3 gives 180000 and 9 gives 300000.
  return std::min(std::max(fail_count, 1), kMaxFailCount) * kRetryStepMs;
}

int64_t HttpDNSManager::ReloadDelayMs(int64_t ttl_ms) {
  if (ttl_ms <= 0) return kDefaultTtlMs;
  // A ttl of 5000 is raised to 60000, so a short one cannot cause constant reloads. The upper
  // bound is what the timer's int delay can hold.
  return std::min<int64_t>(std::max<int64_t>(ttl_ms, kRetryStepMs),
                           std::numeric_limits<int32_t>::max());
}

bool HttpDNSManager::Init() {
  header_list_ = HttpDNSRequestHeaders(GetConfig());
  // The thread starts first because the timer is built on its task loop. The server store must be
  // loaded before InitInterfaceAddress, which copies the servers and the expiry time out of it.
  Start();
  reload_timer_ = std::make_shared<ov_base::Timer>(GetTaskLoop());
  LoadServerCache();
  LoadHostCache();
  InitInterfaceAddress();
  return true;
}

bool HttpDNSManager::LoadServerCache() {
  std::shared_ptr<_EnvironmentConfig> config = GetConfig();
  if (!config) return false;
  server_store_.Open(HttpDNSCacheFilePath(config, "http_server_cache.data"));
  // With no usable file the built-in list is written, so that the first reload has servers to ask.
  if (!server_store_.IsUsable()) server_store_.WriteBuiltIn(SteadiNowMs());
  return server_store_.IsUsable();
}

bool HttpDNSManager::LoadHostCache() {
  std::shared_ptr<_EnvironmentConfig> config = GetConfig();
  if (!config) return false;
  host_file_path_ = HttpDNSCacheFilePath(config, "http_dns_cache.data");
  // The store only reads the file: the host cache writes it from then on.
  ov_base::JsonCacheStore store;
  store.Open(host_file_path_);
  host_cache_.Load(store, SteadiNowMs());
  return true;
}

bool HttpDNSManager::InitInterfaceAddress() {
  server_list_.SetServers(server_store_.Host(), server_store_.IPv4Servers(),
                          server_store_.IPv6Servers());
  const std::string expired_time = server_store_.ExpiredTime();
  // The first reload is decided on the task loop; the expiry time is copied into the closure, so
  // the store is not read again there.
  PostTask(
      ToWeakClosure([this, expired_time] {
        const int64_t delay = ServerListStartDelay(expired_time, SteadiNowMs());
        if (delay > 0) {
          STEADI_LOG(ov_base::LV_APP)
              << "[http dns][init] expired_time - time_now > 2000ms update after " << delay << "ms";
          ScheduleReload(delay, "[http dns][init] Update S (ttl end)");
        } else {
          STEADI_LOG(ov_base::LV_APP)
              << "[http dns][init] expired_time - time_now <= 2000ms update now";
          DoReload(0);
        }
      }));
  return true;
}

void HttpDNSManager::ScheduleReload(int64_t delay_ms, const char* reason) {
  if (!reload_timer_) return;
  const int delay =
      static_cast<int>(std::min<int64_t>(delay_ms, std::numeric_limits<int32_t>::max()));
  // The closure keeps the bare reason pointer until the timer fires, so callers must pass text
  // that lives that long, such as a string literal.
  reload_timer_->Start(delay, ToWeakClosure([this, reason] {
                         STEADI_LOG(ov_base::LV_APP) << reason;
                         DoReload(0);
                       }));
}

bool HttpDNSManager::DoReload(int32_t family) {
  // One update runs at a time. A second call also returns true and sends nothing, since the
  // running update schedules the next one itself; both its success and its failure path must
  // therefore clear the flag, or reloading would stop for good.
  if (updatting_interface_) {
    STEADI_LOG(ov_base::LV_APP) << "[http dns] Update DNS -s updatting_interface_ = true,return";
    return true;
  }
  updatting_interface_ = true;
  const std::string domain = server_list_.GetServerHost();
  MultipleURLHttpRequest request;
  request.headers = header_list_;
  for (const HttpDNSServer& server : server_list_.GetServers(family)) {
    // Each URL goes with the domain, also when the server is given by its address.
    request.url_list.push_back({HttpDNSServerListURL(server), domain});
  }
  request.time_out = 7000;
  request.multiple_time_out = 2000;
  request.business_check = [](int32_t index, int32_t code, const std::string&, const std::string&,
                              const std::string& body, bool& need_statistic) {
    return CheckServerListResponse(index, code, body, need_statistic);
  };
  request.complete_callback =
      ToWeakClosure([this](bool success, const std::string&, const std::string& body) {
        OnServerListComplete(success, body);
      });
  // This request is itself part of HTTP DNS, so falling back to HTTP DNS on failure would lead
  // back to the servers that just failed.
  request.use_http_dns_if_fail = false;
  request.http_dns_family = family;
  STEADI_LOG(ov_base::LV_APP) << "[http dns] Begin update service";
  std::shared_ptr<_EnvironmentConfig> config = GetConfig();
  if (!config || !config->GetHook()) {
    // Nothing would ever complete the update: count it as failed instead of waiting forever.
    STEADI_LOG(ov_base::LV_WAR) << "[http dns] No request hook, update not sent";
    OnUpdateFailed();
    return true;
  }
  InvokeConfigHook(request, true);
  return true;
}

void HttpDNSManager::OnUpdateFailed() {
  int32_t count = ++fail_count_;
  // The stored count stops at 5, so the wait grows by a minute per failure up to 300000 ms and
  // stays there until a success resets it.
  if (count >= kMaxFailCount) fail_count_ = count = kMaxFailCount;
  STEADI_LOG(ov_base::LV_APP) << "[http dns] Update fail redo after :" << RetryDelayMs(count)
                              << "ms";
  ScheduleReload(RetryDelayMs(count), "[http dns] Update S by (fail)");
  // The flag must be down before the retry fires, or DoReload would turn the retry away.
  updatting_interface_ = false;
}

void HttpDNSManager::OnServerListComplete(bool success, const std::string& body) {
  STEADI_LOG(ov_base::LV_APP) << "[http dns] Service update complete success = "
                              << (success ? "true" : "false");
  STEADI_LOG(ov_base::LV_PRO)
      << "[http dns] Service update complete \r\n-----------------------\r\n"
      << body << "\r\n-----------------------";
  if (!success) {
    OnUpdateFailed();
    return;
  }
  fail_count_ = 0;
  // Storing the answer and setting the next timer happen on the task loop, after this callback has
  // returned.
  PostTask(ToWeakClosure([this, body] {
    // The pending reload is stopped first; a new one is scheduled below from the ttl of the
    // answer.
    if (reload_timer_) reload_timer_->Stop();
    // The answer has to be stored before TtlMs is called, since the next delay is read back from
    // the store.
    server_store_.StoreResponse(body, SteadiNowMs());
    nlohmann::json answer;
    // If the body is not a JSON object the present servers stay in use, and the next reload is
    // scheduled all the same.
    if (ov_base::Json11Parse(body, answer) && answer.is_object()) {
      server_list_.SetServers(answer.contains("host") && answer["host"].is_string()
                                  ? answer["host"].get<std::string>()
                                  : std::string(),
                              answer.contains("ipv4") ? ParseHttpDNSServers(answer["ipv4"], false)
                                                      : std::vector<HttpDNSServer>(),
                              answer.contains("ipv6") ? ParseHttpDNSServers(answer["ipv6"], true)
                                                      : std::vector<HttpDNSServer>());
    }
    const int64_t ttl = server_store_.TtlMs();
    STEADI_LOG(ov_base::LV_APP) << "[http dns] Update success ttl : " << ttl << " ms";
    ScheduleReload(ReloadDelayMs(ttl), "[http dns] Update S (success)");
  }));
  updatting_interface_ = false;
}

bool HttpDNSManager::Query(int32_t family, const std::vector<std::string>& hosts,
                           const QueryCallback& callback) {
  // The return value says only that the query was posted; the addresses arrive through the
  // callback. The hosts and the callback are copied, so the caller need not keep them.
  PostTask(
      ToWeakClosure([this, family, hosts, callback] { DoQuery(family, hosts, callback, false); }));
  return true;
}

bool HttpDNSManager::DoQuery(int32_t family, const std::vector<std::string>& hosts,
                             const QueryCallback& callback, bool requery) {
  {
    auto line = STEADI_LOG(ov_base::LV_APP);
    line << "[http dns] DoQuery ip_family: " << family
         << "\r\nhost list :\r\n-----------------------------\r\n";
    for (const std::string& host : hosts) line << "host :" << host << "\r\n";
    line << "-----------------------------";
  }
  HostAddressMap result;
  std::vector<std::string> sync_hosts;
  std::vector<std::string> async_hosts;
  const int64_t now = SteadiNowMs();
  // With host a fresh, b stale and c missing, the result starts with a and b, b is refreshed in
  // the background and c is requested. The callback then waits for the request for c and gets all
  // three if c was resolved.
  for (const std::string& host : hosts) {
    std::list<std::string> addresses;
    const HostLookupResult found = host_cache_.LookupHost(family, host, addresses, now);
    if (found == Fresh) {
      result[host] = addresses;
      STEADI_LOG(ov_base::LV_APP) << "[http dns] Check cached host: " << host << " res: "
                                  << "1"
                                  << " ret:" << Joined(addresses);
    } else if (requery) {
      // On the second pass a host that is still not fresh is left out of the result. Nothing is
      // added to either request list, so one query cannot go round in a loop.
      continue;
    } else if (found == Stale) {
      async_hosts.push_back(host);
      result[host] = addresses;
      STEADI_LOG(ov_base::LV_APP) << "[http dns] Check cached host: " << host << " res: "
                                  << "2"
                                  << " ret:" << Joined(addresses);
    } else {
      sync_hosts.push_back(host);
      STEADI_LOG(ov_base::LV_APP) << "[http dns] Check cached host: " << host << " res: "
                                  << "3";
    }
  }
  if (!sync_hosts.empty()) {
    STEADI_LOG(ov_base::LV_APP) << "[http dns] Check cached need update type = sync host list : "
                                << Joined(sync_hosts, "|");
    // The success flag is ignored: after a failure the second pass runs too, and the callback
    // still receives the hosts found on the first pass.
    UpdateCache(family, sync_hosts,
                ToWeakClosure([this, family, sync_hosts, result, callback](bool) {
                  STEADI_LOG(ov_base::LV_APP) << "[http dns] Sync update return,do query agin";
                  DoQuery(
                      family, sync_hosts,
                      [result, callback](const HostAddressMap& second) {
                        HostAddressMap merged = result;
                        // insert does not overwrite, so a host already answered on the first pass
                        // keeps those addresses.
                        merged.insert(second.begin(), second.end());
                        if (callback) callback(merged);
                      },
                      true);
                }));
  }
  if (!async_hosts.empty()) {
    STEADI_LOG(ov_base::LV_APP) << "[http dns] Check cached need update type = async host list : "
                                << Joined(async_hosts, "|");
    // Nobody waits for this request, so there is no completion function; the fresh addresses serve
    // later queries.
    UpdateCache(family, async_hosts, nullptr);
  }
  // When hosts are missing, the closure above calls the callback instead, so it is not called
  // twice for one query.
  if (sync_hosts.empty() && callback) callback(result);
  return true;
}

void HttpDNSManager::UpdateCache(int32_t family, const std::vector<std::string>& hosts,
                                 const std::function<void(bool)>& done) {
  PostTask(ToWeakClosure([this, family, hosts, done] {
    const std::string domain = server_list_.GetServerHost();
    // All hosts go into one query, and each server's URL carries the same one.
    const std::string query = HttpDNSDomainQuery(hosts);
    MultipleURLHttpRequest request;
    for (const HttpDNSServer& server : server_list_.GetServers(family)) {
      request.url_list.push_back({HttpDNSDomainURL(server, query), domain});
    }
    request.time_out = 7000;
    request.multiple_time_out = 2000;
    request.business_check = [](int32_t index, int32_t code, const std::string&, const std::string&,
                                const std::string& body, bool& need_statistic) {
      return CheckDomainResponse(index, code, body, need_statistic);
    };
    // The request outlives this closure, so its callback takes a copy of the asked hosts; the
    // cache uses it to ignore any others in the answer.
    const std::set<std::string> asked(hosts.begin(), hosts.end());
    request.complete_callback = ToWeakClosure(
        [this, asked, done](bool success, const std::string&, const std::string& body) {
          STEADI_LOG(ov_base::LV_APP)
              << "[http dns] Query hosts`s ip success = " << (success ? "true" : "false")
              << "\r\n-----------------------\r\n"
              << body << "\r\n-----------------------";
          if (success) {
            STEADI_LOG(ov_base::LV_APP) << "[http dns] Query hosts`s ip success";
            // The answer must be in the cache before done runs, because DoQuery's second pass
            // reads it from there.
            host_cache_.ParseQueryResponse(body, asked, host_file_path_, SteadiNowMs());
          } else {
            STEADI_LOG(ov_base::LV_APP) << "[http dns] Query hosts`s ip fail";
          }
          // done runs on failure too; a query waiting for missing hosts would otherwise never
          // reach its callback.
          if (done) done(success);
        });
    request.use_http_dns_if_fail = false;
    request.http_dns_family = 0;
    STEADI_LOG(ov_base::LV_APP) << "[http dns] Begin query hosts`s ips";
    std::shared_ptr<_EnvironmentConfig> config = GetConfig();
    if ((!config || !config->GetHook()) && done) {
      done(false);  // nothing would ever answer
      return;
    }
    InvokeConfigHook(request, false);
  }));
}

}  // namespace ov_steadi
