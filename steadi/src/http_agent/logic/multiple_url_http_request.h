#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

namespace ov_steadi {

// One request described once and tried over equivalent URLs in order.
struct MultipleURLHttpRequest {
  struct URLEntry {
    std::string url;
    // Sent as the Host header (and as TLS server name for an address URL).
    std::string host;
  };
  // (index, code, url, header text, body text, need_statistic) -> whether the answer is good.
  using BusinessCheck = std::function<bool(int32_t, int32_t, const std::string&, const std::string&,
                                           const std::string&, bool&)>;
  // (success, header text, body text).
  using CompleteCallback = std::function<void(bool, const std::string&, const std::string&)>;

  std::vector<std::string> headers;
  std::string body;
  int32_t time_out = 7000;
  int32_t multiple_time_out = 2000;
  int32_t post_flag = 0;
  std::vector<URLEntry> url_list;
  BusinessCheck business_check;
  CompleteCallback complete_callback;
  bool use_http_dns_if_fail = true;
  int32_t http_dns_family = 0;
};

// One failed sub-request, for the error statistics.
struct ApiErrorRecord {
  std::string request_url;
  std::list<std::string> host_ip;
  std::string appkey;
  int64_t timestamp = 0;
  int32_t error_code = 0;
  int32_t send_time = 0;
};

}  // namespace ov_steadi
