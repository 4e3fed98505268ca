// Feeds arbitrary bytes to every check and reader of a server answer: HTTP-DNS server lists and
// domain answers (stored in the host cache file and loaded again), and LBS answers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <list>
#include <string>

#include "business/steadi_lbs/lbs_response.h"
#include "http_agent/http_dns/http_dns_host_cache.h"
#include "http_agent/http_dns/http_dns_protocol.h"
#include "http_agent/http_dns/http_dns_server_cache.h"
#include "ov_base/json_cache_store.h"
#include "support/scratch_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  bool need_statistic = false;
  const bool server_list = ov_steadi::CheckServerListResponse(0, 200, body, need_statistic);
  ov_steadi::CheckDomainResponse(0, 200, body, need_statistic);
  ov_steadi::LBSResponse::Validate(body);
  if (server_list) {
    ov_steadi::HttpDNSServerCache servers;  // no path: in memory
    servers.StoreResponse(body, 1700000000000);
    servers.IPv4Servers();
    servers.IPv6Servers();
    servers.TtlMs();
  }
  // A domain answer goes to the host cache file, which a restart loads again.
  static const std::string file = ov_fuzz::ScratchFolder() + "/hosts.json";
  std::remove(file.c_str());
  ov_steadi::HttpDNSHostCache hosts;
  hosts.ParseQueryResponse(body, {"a", "b"}, file, 1700000000000);
  std::list<std::string> addresses;
  hosts.LookupHost(0, "a", addresses, 1700000000000);
  ov_base::JsonCacheStore store;
  if (store.Open(file)) {
    ov_steadi::HttpDNSHostCache restarted;
    restarted.Load(store, 1700000000000);
    restarted.LookupHost(0, "b", addresses, 1700000000000);
  }
  return 0;
}
