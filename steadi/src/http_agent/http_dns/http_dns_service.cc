/*
 * Puts one HttpDNSManager behind the configuration switch. Init creates it once and calls its
 * Init, queries work on a shared copy of the pointer, and Uninit takes the pointer out and stops
 * the manager. `lock_` guards only the pointer and is not held during calls into the manager.
 * Since `once_` is spent by the first creation, Init returns false after Uninit.
 */
#include "http_agent/http_dns/http_dns_service.h"

#include "http_agent/logic/multiple_url_http_request_helper.h"
#include "ov_base/log.h"

namespace ov_steadi {

HttpDNSService::~HttpDNSService() { Uninit(); }

bool HttpDNSService::Enabled() {
  std::shared_ptr<_EnvironmentConfig> config = GetConfig();
  return config && config->IsHttpDNSEnabled();
}

bool HttpDNSService::Init() {
  if (!Enabled()) {
    STEADI_LOG(ov_base::LV_APP) << "[HttpDNSService]Init unenable httpdns, return false";
    return false;
  }
  std::call_once(once_, [this] {
    auto manager = std::make_shared<HttpDNSManager>();
    // The configuration is set before the pointer is published under the lock, so another thread
    // cannot get the manager ahead of that step.
    manager->SetConfig(GetConfig());
    std::lock_guard<std::mutex> lock(lock_);
    manager_ = manager;
  });
  std::shared_ptr<HttpDNSManager> manager = this->manager();
  return manager ? manager->Init() : false;
}

bool HttpDNSService::InvokeQuery(int32_t family, const std::vector<std::string>& hosts,
                                 const HttpDNSManager::QueryCallback& callback) {
  if (!Enabled()) {
    STEADI_LOG(ov_base::LV_APP) << "[HttpDNSService]InvokeQuery unenable httpdns, return false";
    return false;
  }
  // The local copy keeps the manager alive for this call even if Uninit drops the member
  // meanwhile.
  std::shared_ptr<HttpDNSManager> manager = this->manager();
  return manager ? manager->Query(family, hosts, callback) : false;
}

void HttpDNSService::Uninit() {
  std::shared_ptr<HttpDNSManager> manager;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Swapping under the lock lets one caller alone stop the manager; a second Uninit, such as the
    // destructor's, finds null. Stop runs after the lock is released, so manager() is not blocked
    // meanwhile.
    manager.swap(manager_);
  }
  // A manager is stopped even when the configuration went first: no thread outlives the agent.
  if (manager) {
    manager->Stop();
  } else if (!Enabled()) {
    STEADI_LOG(ov_base::LV_APP) << "[HttpDNSService]Uninit unenable httpdns, return";
  }
}

bool HttpDNSService::LookupFresh(int32_t family, const std::string& host,
                                 std::list<std::string>& out) {
  if (!Enabled()) return false;
  std::shared_ptr<HttpDNSManager> manager = this->manager();
  // Any result other than Fresh counts as a miss, whatever `out` holds then.
  return manager && manager->host_cache().LookupHost(family, host, out, SteadiNowMs()) ==
                        HostLookupResult::Fresh;
}

std::shared_ptr<HttpDNSManager> HttpDNSService::manager() {
  std::lock_guard<std::mutex> lock(lock_);
  return manager_;
}

}  // namespace ov_steadi
