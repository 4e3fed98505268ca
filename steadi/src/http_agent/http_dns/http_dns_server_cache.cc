/*
 * Keeps the HTTP-DNS server list in a store of strings, with numbers as decimal text and server
 * arrays as JSON text. WriteBuiltIn and StoreResponse set the members one by one and call Save
 * once at the end. The readers convert the stored text again on each call, so they see the latest
 * values. The class takes no lock of its own.
 */
#include "http_agent/http_dns/http_dns_server_cache.h"

#include <cerrno>
#include <cstdlib>

#include "environment/built_in_endpoints.h"
#include "ov_base/json11_format.h"
#include "ov_base/log.h"

namespace ov_steadi {

void HttpDNSServerCache::Open(const std::string& path) { store_.Open(path); }

void HttpDNSServerCache::Set(const std::string& key, const std::string& value) {
  store_.Set(key, value, ov_base::SVT_STRING);
}

bool HttpDNSServerCache::IsUsable() {
  return !store_.GetString("host").empty() && !store_.GetString("ipv4").empty();
}

void HttpDNSServerCache::WriteBuiltIn(int64_t now) {
  std::vector<HttpDNSServer> ipv4;
  for (const std::string& address : BuiltInHttpDNSIPv4()) ipv4.push_back({true, 443, address});
  const std::vector<HttpDNSServer> ipv6 = {{true, 443, BuiltInHttpDNSIPv6()}};
  Set("host", BuiltInHttpDNSDomain());
  Set("ipv4", ov_base::Json11Dump(HttpDNSServersToJson(ipv4)));
  Set("ipv6", ov_base::Json11Dump(HttpDNSServersToJson(ipv6)));
  Set("ttl", "3600");
  Set("updated_at", std::to_string(now));
  // An expiry equal to `now` makes ServerListStartDelay return 0.
  Set("expired_time", std::to_string(now));
  store_.Save();
}

void HttpDNSServerCache::StoreResponse(const std::string& body, int64_t now) {
  nlohmann::json answer;
  // A body that does not parse to an object leaves the stored list untouched.
  if (!ov_base::Json11Parse(body, answer) || !answer.is_object()) return;
  const int64_t ttl_s = JsonMemberAsInt64(answer, "ttl", 3600);
  // The answer gives seconds and the store keeps milliseconds: 600 becomes 600000. Values too
  // large for the multiplication are clamped first, so it cannot overflow.
  const int64_t ttl_ms = ttl_s > INT64_MAX / 1000   ? INT64_MAX / 1000 * 1000
                         : ttl_s < INT64_MIN / 1000 ? INT64_MIN / 1000 * 1000
                                                    : ttl_s * 1000;
  Set("host", answer.contains("host") && answer["host"].is_string()
                  ? answer["host"].get<std::string>()
                  : std::string());
  Set("ttl", std::to_string(ttl_ms));
  for (const char* key : {"ipv4", "ipv6"}) {
    // A missing or empty array keeps the stored one, so an answer with only "ipv4" does not erase
    // the IPv6 servers.
    if (answer.contains(key) && answer[key].is_array() && !answer[key].empty()) {
      Set(key, ov_base::Json11Dump(answer[key]));
    }
  }
  // The sum stops at INT64_MAX instead of overflowing. A zero or negative ttl gives an expiry no
  // later than `now`, which is due at once.
  const int64_t expired = ttl_ms > 0 && now > INT64_MAX - ttl_ms ? INT64_MAX : now + ttl_ms;
  Set("expired_time", std::to_string(expired));
  store_.Save();
}

std::string HttpDNSServerCache::Host() { return store_.GetString("host"); }

std::vector<HttpDNSServer> HttpDNSServerCache::Servers(const char* key, bool ipv6) {
  nlohmann::json array;
  // Text that does not parse gives an empty list. Brackets and port limits are applied here on
  // reading, since StoreResponse keeps the arrays as they came.
  if (!ov_base::Json11Parse(store_.GetString(key), array)) return {};
  return ParseHttpDNSServers(array, ipv6);
}

std::vector<HttpDNSServer> HttpDNSServerCache::IPv4Servers() { return Servers("ipv4", false); }
std::vector<HttpDNSServer> HttpDNSServerCache::IPv6Servers() { return Servers("ipv6", true); }

int64_t HttpDNSServerCache::TtlMs() {
  const std::string text = store_.GetString("ttl");
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && end && *end == '\0' && errno == 0 ? value : 0;
}

std::string HttpDNSServerCache::ExpiredTime() { return store_.GetString("expired_time"); }

}  // namespace ov_steadi
