/*
 * Carries the host's calls to the current configuration and its HTTP agent, inside a wrapper that
 * logs an exception and returns a fallback value instead. The LBS service is made on the first
 * request for it and shared by later requests until a release; a request after that makes a new
 * one.
 */
#include "environment/steadi_object_impl.h"

#include <exception>
#include <string>

#include "common/fixed_field.h"
#include "environment/environment_manager.h"
#include "http_agent/logic/http_agent.h"
#include "ov_base/log.h"

namespace ov_steadi {
namespace {

constexpr char kFailure[] = "{\"code\":1}";

// Runs a slot the host called; no exception goes back into the host.
template <typename Result, typename Function>
Result Guarded(const char* slot, Result fallback, Function function) {
  try {
    return function();
  } catch (const std::exception& error) {
    STEADI_LOG(ov_base::LV_ERR) << "[steadi object] " << slot << " failed: " << error.what();
  } catch (...) {
    STEADI_LOG(ov_base::LV_ERR) << "[steadi object] " << slot << " failed";
  }
  return fallback;
}

}  // namespace

// The release runs through the guard, so an exception while stopping the service does not leave
// the destructor.
OVSteadiObjectImpl::~OVSteadiObjectImpl() { Release(); }

void OVSteadiObjectImpl::SetNetworkType(int32_t type) {
  Guarded("SetNetworkType", 0, [&] {
    if (std::shared_ptr<_EnvironmentConfig> config = GetConfig()) {
      config->SetNetworkType(type, true);
    }
    return 0;
  });
}

IOVSteadiLBSService* OVSteadiObjectImpl::GetLBSService() {
  return Guarded<IOVSteadiLBSService*>("GetLBSService", nullptr, [this] {
    std::lock_guard<std::mutex> lock(lbs_mutex_);
    if (!lbs_service_) {
      auto service = std::make_shared<OVSteadiLBSServiceImpl>();
      // The configuration is handed over once, when the service is made; later calls return the
      // same service without setting it again.
      service->SetConfig(EnvironmentManager::GetConfig());
      lbs_service_ = service;
    }
    return static_cast<IOVSteadiLBSService*>(lbs_service_.get());
  });
}

std::shared_ptr<OVSteadiLBSServiceImpl> OVSteadiObjectImpl::TakeService() {
  std::lock_guard<std::mutex> lock(lbs_mutex_);
  std::shared_ptr<OVSteadiLBSServiceImpl> service;
  // The swap empties the member under the lock, so Stop runs without lbs_mutex_ held and a second
  // release finds nothing to stop.
  service.swap(lbs_service_);
  return service;
}

void OVSteadiObjectImpl::ReleaseLBSService() {
  Guarded("ReleaseLBSService", 0, [this] {
    if (std::shared_ptr<OVSteadiLBSServiceImpl> service = TakeService()) service->Stop();
    return 0;
  });
}

void OVSteadiObjectImpl::Release() { ReleaseLBSService(); }

bool OVSteadiObjectImpl::QueryHostIP(const char* host, int32_t family, char* out,
                                     uint32_t capacity) {
  return Guarded("QueryHostIP", false, [&] { return DoQueryHostIP(host, family, out, capacity); });
}

bool OVSteadiObjectImpl::DoQueryHostIP(const char* host, int32_t family, char* out,
                                       uint32_t capacity) {
  std::shared_ptr<_EnvironmentConfig> config = GetConfig();
  if (!config) return false;
  std::string result;
  // With no agent the text stays empty and the answer false; a null host or a failed query gives
  // the failure JSON.
  bool answer = false;
  if (!host) {
    result = kFailure;
  } else if (std::shared_ptr<HttpAgent> agent = config->GetHttpAgent()) {
    answer = agent->QueryHostIP(host, family, result);
    if (!answer) result = kFailure;
  }
  // An answer too long for the caller's buffer is not cut: the call then returns false even if the
  // agent succeeded.
  if (common::FitsFixedField(result, capacity)) {
    WriteHostText(result, out, capacity, "QueryHostIP");
    return answer;
  }
  WriteHostText(kFailure, out, capacity, "QueryHostIP");  // the failure, when it fits
  return false;
}

void OVSteadiObjectImpl::SetBusinessToken(const char* token) {
  if (!token) return;
  Guarded("SetBusinessToken", 0, [&] {
    if (std::shared_ptr<_EnvironmentConfig> config = GetConfig()) config->SetBusinessToken(token);
    return 0;
  });
}

}  // namespace ov_steadi
