/*
 * Builds the URLs, headers and cache paths of the HTTP-DNS requests and converts server records to
 * and from JSON. A request starts from an HttpDNSServer: HttpDNSAuthority forms its host part,
 * which both URL builders put behind the scheme. The two check functions then judge an answer by
 * its status code and its body. ParseHttpDNSServers and HttpDNSServersToJson use the same three
 * member names, so a list written by one can be read back by the other. The functions keep no
 * state between calls.
 */
#include "http_agent/http_dns/http_dns_protocol.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

#include "ov_base/json11_format.h"
#include "ov_base/log.h"
#include "ov_base/string_utils.h"
#include "ov_base/url_utils.h"

namespace ov_steadi {
namespace {

const char* Scheme(const HttpDNSServer& server) { return server.https ? "https" : "http"; }

void LogBodyError(const char* head, const std::string& body) {
  STEADI_LOG(ov_base::LV_APP) << head << "\r\n-----------------------\r\nbody:\r\n"
                              << body << "\r\n-----------------------";
}

}  // namespace

// A domain comes back without its port, so its URL uses the scheme's default port whatever `port`
// holds.
std::string HttpDNSAuthority(const HttpDNSServer& server) {
  if (!ov_base::IsIPAddress(server.host)) return server.host;
  // Port 0 is resolved here and not stored: an IP server with https false and port 0 ends in
  // ":80", with https true in ":443".
  const int port = server.port != 0 ? server.port : (server.https ? 443 : 80);
  return server.host + ":" + std::to_string(port);
}

std::string HttpDNSServerListURL(const HttpDNSServer& server) {
  return ov_base::StringFormat("%s://%s/httpdns/v2/s", Scheme(server),
                               HttpDNSAuthority(server).c_str());
}

std::string HttpDNSDomainQuery(const std::vector<std::string>& hosts) {
  std::string query = "domain=";
  for (size_t i = 0; i < hosts.size(); ++i) {
    // The comma goes in front of every host but the first; an empty list gives a bare "domain=".
    if (i) query += ",";
    query += hosts[i];
  }
  return query;
}

std::string HttpDNSDomainURL(const HttpDNSServer& server, const std::string& query) {
  return ov_base::StringFormat("%s://%s/httpdns/v2/d?%s", Scheme(server),
                               HttpDNSAuthority(server).c_str(), query.c_str());
}

std::vector<std::string> HttpDNSRequestHeaders(const std::shared_ptr<_EnvironmentConfig>& config) {
  // The version line joins three values with underscores: SDK version "1.2", GetTP() 3 and GetSV()
  // 4 are sent as "1.2_3_4".
  if (!config) return {};
  return {
      "X-CIRROX-BUSINESS:" + config->GetBusinessId(),
      "X-CIRROX-SDKVER:" + config->GetSDKVersion() + "_" + std::to_string(config->GetTP()) + "_" +
          std::to_string(config->GetSV()),
      "X-CIRROX-APPKEY:" + config->GetAppKey(),
  };
}

// Each end is tested on its own, so bracketed text comes back unchanged and half-bracketed text
// gains just the missing side. Empty text becomes "[]".
std::string BracketIPv6(const std::string& text) {
  std::string out = text;
  if (out.empty() || out.front() != '[') out.insert(0, "[");
  if (out.size() < 2 || out.back() != ']') out += "]";
  return out;
}

std::vector<HttpDNSServer> ParseHttpDNSServers(const nlohmann::json& array, bool ipv6) {
  std::vector<HttpDNSServer> servers;
  if (!array.is_array()) return servers;
  for (const nlohmann::json& item : array) {
    // Items that are not objects are skipped, so the result can be shorter than the array.
    if (!item.is_object()) continue;
    HttpDNSServer server;
    server.host = item.contains("host") && item["host"].is_string()
                      ? item["host"].get<std::string>()
                      : std::string();
    server.port = static_cast<int32_t>(JsonMemberAsInt64(item, "port", 0));
    // A port of 70000 becomes 0, the same as a missing one, and HttpDNSAuthority later turns that
    // into 443 or 80 for an IP server.
    if (server.port < 0 || server.port > 65535) server.port = 0;
    // A missing "https" means true, but a present value that is not a boolean, such as 1, means
    // false. The type is tested first because converting another JSON type to bool throws.
    server.https = !item.contains("https") || (item["https"].is_boolean() && item["https"]);
    if (ipv6) server.host = BracketIPv6(server.host);
    servers.push_back(server);
  }
  return servers;
}

nlohmann::json HttpDNSServersToJson(const std::vector<HttpDNSServer>& servers) {
  nlohmann::json array = nlohmann::json::array();
  for (const HttpDNSServer& server : servers) {
    array.push_back({{"host", server.host}, {"https", server.https}, {"port", server.port}});
  }
  return array;
}

// `need_statistic` ends up as the opposite of the result on every path. The body check asks only
// that the members are present, not what type they have, so code that reads them afterwards has to
// test the types itself, as StoreResponse does for "host".
bool CheckServerListResponse(int32_t index, int32_t code, const std::string& body,
                             bool& need_statistic) {
  STEADI_LOG(ov_base::LV_APP) << "[http dns] Check response index:" << index << " code:" << code;
  need_statistic = false;
  if (code != 200) {
    STEADI_LOG(ov_base::LV_APP) << "[http dns] Check response res = false";
    need_statistic = true;
    return false;
  }
  nlohmann::json answer;
  if (ov_base::Json11Parse(body, answer) && answer.is_object() && answer.contains("host") &&
      (answer.contains("ipv4") || answer.contains("ipv6")) && answer.contains("ttl")) {
    STEADI_LOG(ov_base::LV_APP) << "[http dns] Check response res = true";
    return true;
  }
  LogBodyError("[http dns] Check response res = false for body error", body);
  need_statistic = true;
  return false;
}

bool CheckDomainResponse(int32_t, int32_t code, const std::string& body, bool& need_statistic) {
  need_statistic = false;
  if (code != 200) {
    need_statistic = true;
    return false;
  }
  // Only "code" counts here: the hosts are read, the asked ones only, once the answer is taken.
  nlohmann::json answer;
  // At depth 0 only the name "code" is accepted; deeper names all pass.
  const auto code_only = [](int depth, const std::string& name) {
    return depth > 0 || name == "code";
  };
  // The number test has to come before get<double>(), which throws on a string. Comparing as a
  // double lets both 200 and 200.0 pass.
  if (ov_base::Json11Parse(body, answer, code_only) && answer.is_object() &&
      answer.contains("code") && answer["code"].is_number() &&
      answer["code"].get<double>() == 200) {
    return true;
  }
  LogBodyError("[http dns] Query hosts`s ip response res = false for body error", body);
  need_statistic = true;
  return false;
}

std::string HttpDNSCacheFilePath(const std::shared_ptr<_EnvironmentConfig>& config,
                                 const std::string& name) {
  if (!config || config->GetDataDir().empty()) return std::string();
  // The data directory has to end with a separator, since the folder name is appended as is:
  // "data/" gives "data/http_dns/".
  const std::string folder = config->GetDataDir() + "http_dns/";
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    // The error_code overloads report failure without throwing. A failed creation is only logged,
    // and the path is still returned.
    std::filesystem::create_directories(folder, error);
    if (error) {
      STEADI_LOG(ov_base::LV_ERR) << "[http dns] Cannot create cache folder " << folder << ": "
                                  << error.message();
    }
  }
  return folder + name;
}

int64_t ServerListStartDelay(const std::string& expired_time, int64_t now) {
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(expired_time.c_str(), &end, 10);
  // The whole text has to be a number: "12x" leaves `end` on the "x" and counts as 0. strtoll
  // reports overflow through errno but does not reset it, hence the clearing beforehand.
  const bool number = !expired_time.empty() && end && *end == '\0' && errno == 0;
  const int64_t expired = number ? parsed : 0;
  // With `now` 10000, an expiry of 12000 gives 0 and 12001 gives 2001. Testing `expired <= now`
  // first also avoids subtracting when the expiry lies far in the past.
  if (expired <= now || expired - now <= 2000) return 0;
  return expired - now;
}

int64_t JsonMemberAsInt64(const nlohmann::json& object, const char* name, int64_t fallback) {
  if (!object.is_object() || !object.contains(name)) return fallback;
  const nlohmann::json& value = object[name];
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    const uint64_t unsigned_value = value.get<uint64_t>();
    return unsigned_value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
               ? std::numeric_limits<int64_t>::max()
               : static_cast<int64_t>(unsigned_value);
  }
  if (value.is_number_float()) {
    const double real = value.get<double>();
    // NaN would fail both comparisons below and reach the cast, so it is handled first.
    if (std::isnan(real)) return 0;
    // Casting a double outside the int64 range is undefined, so values from 9.2e18 up, a little
    // under 2^63, go straight to the limit. Inside the range the cast drops the fraction: 3.9
    // gives 3 and -3.9 gives -3.
    if (real >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (real <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(real);
  }
  return 0;
}

}  // namespace ov_steadi
