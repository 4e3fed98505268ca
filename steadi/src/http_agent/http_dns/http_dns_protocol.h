#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "environment/environment_config.h"

namespace ov_steadi {

// One HTTP-DNS server.
struct HttpDNSServer {
  bool https = true;
  // 0: the scheme's default.
  int32_t port = 443;
  // A domain, a dotted IPv4 address or an IPv6 address in brackets.
  std::string host;
};

// "host:port" for an IP server (port 0 -> 443/80), the bare host for a domain.
std::string HttpDNSAuthority(const HttpDNSServer& server);
std::string HttpDNSServerListURL(const HttpDNSServer& server);
// "domain=h1,h2", unencoded.
std::string HttpDNSDomainQuery(const std::vector<std::string>& hosts);
std::string HttpDNSDomainURL(const HttpDNSServer& server, const std::string& query);
// The X-CIRROX-* lines of the server-list request; empty without a configuration.
std::vector<std::string> HttpDNSRequestHeaders(const std::shared_ptr<_EnvironmentConfig>& config);

// "[" in front and "]" at the end where missing.
std::string BracketIPv6(const std::string& text);
// Server objects of a JSON array; hosts bracketed when `ipv6`. Not an array: none.
std::vector<HttpDNSServer> ParseHttpDNSServers(const nlohmann::json& array, bool ipv6);
nlohmann::json HttpDNSServersToJson(const std::vector<HttpDNSServer>& servers);

// Business checks of the two requests (signature of MultipleURLHttpRequest::business_check).
bool CheckServerListResponse(int32_t index, int32_t code, const std::string& body,
                             bool& need_statistic);
bool CheckDomainResponse(int32_t index, int32_t code, const std::string& body,
                         bool& need_statistic);

// Data directory + "http_dns/" (created when missing) + name; empty without a data directory,
// so the caches stay in memory.
std::string HttpDNSCacheFilePath(const std::shared_ptr<_EnvironmentConfig>& config,
                                 const std::string& name);

// When the stored server list is due: 0 (at once) when `expired_time` - now is at most 2000 ms
// or the text is not a number, else that difference.
int64_t ServerListStartDelay(const std::string& expired_time, int64_t now);

// A JSON number member as a 64-bit integer (fraction dropped, clamped to the int64 range), or
// `fallback` when absent; another type reads as 0.
int64_t JsonMemberAsInt64(const nlohmann::json& object, const char* name, int64_t fallback);

}  // namespace ov_steadi
