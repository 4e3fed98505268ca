#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "http_agent/http_dns/http_dns_protocol.h"
#include "ov_base/json_cache_store.h"

namespace ov_steadi {

// The HTTP-DNS server list and when it is due, kept in "http_server_cache.data".
class HttpDNSServerCache {
 public:
  // An empty path keeps the list in memory only.
  void Open(const std::string& path);
  // "host" and "ipv4" both non-empty.
  bool IsUsable();
  // Replaces every member with the built-in list, due at once, and saves.
  void WriteBuiltIn(int64_t now);
  // Takes a server-list answer that passed its check, and saves.
  void StoreResponse(const std::string& body, int64_t now);

  std::string Host();
  std::vector<HttpDNSServer> IPv4Servers();
  std::vector<HttpDNSServer> IPv6Servers();
  // "ttl" in milliseconds, or 0 when it is not a number.
  int64_t TtlMs();
  std::string ExpiredTime();

 private:
  void Set(const std::string& key, const std::string& value);
  std::vector<HttpDNSServer> Servers(const char* key, bool ipv6);

  ov_base::JsonCacheStore store_;
};

}  // namespace ov_steadi
