#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "environment/environment_config.h"
#include "steadi/steadi.h"

namespace ov_steadi {

class OVSteadiObjectImpl;

// The process-wide environment: the configuration, the HTTP agent, the handed-out objects and
// the order in which they start and stop.
class EnvironmentManager {
 public:
  // Starts once (again after Exit); returns the id of object 1.
  static int32_t Start(const _OVSteadiEnvironmentSettings& settings);
  // Tears everything down; nothing of the environment runs afterwards.
  static void Exit();

  // The configuration of the running environment; empty before a start, after an exit and while
  // none exists. Any thread.
  static std::shared_ptr<_EnvironmentConfig> GetConfig();
  // Held weakly: it goes when the environment drops its own reference.
  static void SetCurrentConfig(const std::shared_ptr<_EnvironmentConfig>& config);

  static int32_t CreateObject();
  static std::shared_ptr<IOVSteadiObject> FindObject(int32_t id);
  static void ReleaseObject(int32_t id);
  static void ForEachObject(
      const std::function<void(int32_t, const std::shared_ptr<IOVSteadiObject>&)>& function);
  static void ClearObjects();
};

}  // namespace ov_steadi
