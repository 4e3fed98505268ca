#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "environment/environment_config.h"
#include "http_agent/http_dns/http_dns_host_cache.h"
#include "http_agent/http_dns/http_dns_protocol.h"
#include "http_agent/http_dns/http_dns_server_cache.h"
#include "ov_base/base_thread.h"
#include "ov_base/json_cache_store.h"
#include "ov_base/timer.h"

namespace ov_steadi {

// The HTTP-DNS servers in use.
class HttpDNSServerList {
 public:
  // The domain first, then IPv4 (family 1), IPv6 (2) or both interleaved (0).
  std::vector<HttpDNSServer> GetServers(int32_t family);
  std::string GetServerHost();
  // Empty lists leave the old ones.
  void SetServers(const std::string& domain, const std::vector<HttpDNSServer>& ipv4,
                  const std::vector<HttpDNSServer>& ipv6);

 private:
  std::recursive_mutex list_lock_;
  std::recursive_mutex domain_lock_;
  std::string domain_;
  std::vector<HttpDNSServer> ipv4_;
  std::vector<HttpDNSServer> ipv6_;
};

// Keeps the HTTP-DNS server list fresh on the "http dns manager" thread and answers host
// queries from its cache, resolving missing and stale hosts through the servers.
class HttpDNSManager : public EnvironmentConfigGetterBase, public ov_base::BaseThread {
 public:
  using QueryCallback = std::function<void(const HostAddressMap&)>;

  HttpDNSManager();
  ~HttpDNSManager() override;

  bool Init();
  // Any thread; the callback is called at most once.
  bool Query(int32_t family, const std::vector<std::string>& hosts, const QueryCallback& callback);
  bool DoQuery(int32_t family, const std::vector<std::string>& hosts, const QueryCallback& callback,
               bool requery);
  void UpdateCache(int32_t family, const std::vector<std::string>& hosts,
                   const std::function<void(bool)>& done);
  bool DoReload(int32_t family);

  // Delay before the next update after `fail_count` failures in a row: 1 to 5 minutes.
  static int64_t RetryDelayMs(int32_t fail_count);
  // Delay after a successful update: the ttl, held between the first retry delay and the
  // largest timer delay (a peer's 0 or negative ttl means the default hour).
  static int64_t ReloadDelayMs(int64_t ttl_ms);

  HttpDNSServerList& server_list() { return server_list_; }
  HttpDNSHostCache& host_cache() { return host_cache_; }

 private:
  bool LoadServerCache();
  bool LoadHostCache();
  bool InitInterfaceAddress();
  void OnServerListComplete(bool success, const std::string& body);
  void OnUpdateFailed();
  void ScheduleReload(int64_t delay_ms, const char* reason);

  HttpDNSServerCache server_store_;
  // The host cache file; set by Init, before any query.
  std::string host_file_path_;
  std::vector<std::string> header_list_;
  HttpDNSServerList server_list_;
  HttpDNSHostCache host_cache_;
  std::shared_ptr<ov_base::Timer> reload_timer_;
  std::atomic<int32_t> fail_count_{0};
  std::atomic<bool> updatting_interface_{false};
};

}  // namespace ov_steadi
