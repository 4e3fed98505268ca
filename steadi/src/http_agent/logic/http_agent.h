#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "environment/environment_config.h"
#include "http_agent/http_dns/http_dns_service.h"
#include "http_agent/logic/multiple_url_http_request.h"
#include "http_agent/logic/multiple_url_http_request_helper.h"
#include "http_agent/logic/statistic_count_timer_invoker.h"
#include "ov_base/base_thread.h"
#include "ov_base/ov_object.h"

namespace ov_steadi {

// The services' one HTTP front: runs multi-URL requests (on "http_agent_work" or the caller's
// thread), reports their failures, retries failed ones through HTTP-DNS addresses and answers the
// host's address queries.
class HttpAgent : public EnvironmentConfigGetterBase, public virtual ov_base::OVObjectIMPL {
 public:
  ~HttpAgent() override;

  bool Start();
  void Stop();
  void InvokeMultipleURLHttpRequest(const MultipleURLHttpRequest& request);
  // Waits at most `wait_ms` (10 s by default) for HTTP-DNS.
  bool QueryHostIP(const std::string& host, int32_t family, std::string& result,
                   int wait_ms = 10000);

  // The address-query answer for one host's addresses (code 200, or 2 when there are none).
  static std::string AddressAnswer(const HostAddressMap& answer, bool* found);
  // The URL with its host component replaced by `address`.
  static std::string ReplaceURLHost(const std::string& url, const std::string& address);

  std::shared_ptr<HttpDNSService> http_dns_service();
  std::shared_ptr<StatisticCountTimerInvoker> statistic_reporter();
  size_t RunningRequestCount();

 private:
  void OnRequestHook(const MultipleURLHttpRequest& request, bool post_to_worker);
  void OnAllSubRequestReturn(MultipleURLHttpRequestHelper* runner, bool success,
                             const std::string& headers, const std::string& body,
                             const MultipleURLHttpRequest& request);
  void OnHttpDNSAnswer(const MultipleURLHttpRequest& failed,
                       const std::map<std::string, std::vector<std::string>>& urls_by_host,
                       const std::string& headers, const std::string& body,
                       const HostAddressMap& answer);

  std::once_flag start_once_;
  std::mutex fields_lock_;
  std::shared_ptr<ov_base::BaseThread> worker_;
  std::shared_ptr<HttpDNSService> http_dns_service_;
  std::shared_ptr<StatisticCountTimerInvoker> reporter_;
  // Each runner lives here from its start to the return of its end slot.
  std::mutex runners_lock_;
  std::map<MultipleURLHttpRequestHelper*, std::shared_ptr<MultipleURLHttpRequestHelper>> runners_;
};

}  // namespace ov_steadi
