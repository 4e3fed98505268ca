#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "business/steadi_lbs/steadi_lbs_service.h"
#include "environment/environment_config.h"
#include "steadi/steadi.h"

namespace ov_steadi {

// The object handed to the host: forwards to the configuration and the HTTP agent and owns at
// most one LBS service at a time.
class OVSteadiObjectImpl : public IOVSteadiObject, public EnvironmentConfigGetterBase {
 public:
  ~OVSteadiObjectImpl() override;

  void SetNetworkType(int32_t type) override;
  IOVSteadiLBSService* GetLBSService() override;
  void ReleaseLBSService() override;
  bool QueryHostIP(const char* host, int32_t family, char* out, uint32_t capacity) override;
  void SetBusinessToken(const char* token) override;

  // Stops and drops the LBS service for good.
  void Release();

  int32_t id() const { return id_; }
  void set_id(int32_t id) { id_ = id; }

 private:
  std::shared_ptr<OVSteadiLBSServiceImpl> TakeService();
  bool DoQueryHostIP(const char* host, int32_t family, char* out, uint32_t capacity);

  int32_t id_ = 0;
  std::mutex lbs_mutex_;
  std::shared_ptr<OVSteadiLBSServiceImpl> lbs_service_;
};

}  // namespace ov_steadi
