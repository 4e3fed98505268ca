#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "environment/environment_config.h"
#include "http_agent/logic/multiple_url_http_request.h"
#include "ov_base/ov_object.h"
#include "ov_base/timer.h"

namespace ov_steadi {

// Runs one multi-URL request on the thread that invokes it: sends the URLs one after another,
// switching on a failed business check or after the switch delay, and signals the end once.
class MultipleURLHttpRequestHelper : public EnvironmentConfigGetterBase,
                                     public virtual ov_base::OVObjectIMPL {
 public:
  // Signal tag: (bool success, const std::string& headers, const std::string& body,
  // const MultipleURLHttpRequest& request).
  static int SIG_ALL_SUB_REQUEST_RETURN();

  void SetRequest(const MultipleURLHttpRequest& request);
  // False when nothing was sent and no signal will come (no configuration, exiting, no URL):
  // the owner releases the runner then.
  bool InvokeRequest();

  const std::list<ApiErrorRecord>& failures() const { return failures_; }
  int32_t current_index() const { return current_index_; }

 private:
  void OnSubRequestResponse(int32_t index, int64_t send_time, int32_t code,
                            const std::string& headers, const std::string& body);
  void OnSubRequestTimeout(int32_t index);
  void RecordFailure(int32_t index, int64_t send_time, int32_t code);
  bool AllURLsRequested() const;
  bool UsableConfig();

  MultipleURLHttpRequest request_;
  std::map<int32_t, std::shared_ptr<ov_base::Timer>> timers_;
  int32_t current_index_ = 0;
  std::list<ApiErrorRecord> failures_;
};

// Milliseconds since the epoch from the log's clock.
int64_t SteadiNowMs();

// Addresses of a URL's host for a failure record: the literal itself, or what the resolver
// answers within `limit_ms` (nothing when it is slower).
std::list<std::string> FailureHostAddresses(const std::string& url, int limit_ms);

}  // namespace ov_steadi
