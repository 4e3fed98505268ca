#pragma once

#include <memory>

#include "environment/environment_config.h"

namespace ov_steadi {

// The process-wide side of the environment.
class EnvironmentManager {
 public:
  // The configuration of the running environment; empty before a start, after an exit and while
  // none exists. Any thread.
  static std::shared_ptr<_EnvironmentConfig> GetConfig();
  // Held weakly: it goes when the environment drops its own reference.
  static void SetCurrentConfig(const std::shared_ptr<_EnvironmentConfig>& config);
};

}  // namespace ov_steadi
