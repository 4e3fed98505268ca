#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "environment/environment_config.h"
#include "http_agent/http_dns/http_dns_manager.h"
#include "ov_base/ov_object.h"

namespace ov_steadi {

// The HTTP agent's face of HTTP-DNS: checks the switch on every call and owns the manager.
class HttpDNSService : public EnvironmentConfigGetterBase, public virtual ov_base::OVObjectIMPL {
 public:
  ~HttpDNSService() override;

  bool Init();
  // Answers at once; when true the callback is called at most once.
  bool InvokeQuery(int32_t family, const std::vector<std::string>& hosts,
                   const HttpDNSManager::QueryCallback& callback);
  void Uninit();
  // The cached addresses of a host when they are fresh, without a trip to the manager thread.
  bool LookupFresh(int32_t family, const std::string& host, std::list<std::string>& out);

  std::shared_ptr<HttpDNSManager> manager();

 private:
  bool Enabled();

  std::shared_ptr<HttpDNSManager> manager_;
  std::once_flag once_;
  std::mutex lock_;
};

}  // namespace ov_steadi
