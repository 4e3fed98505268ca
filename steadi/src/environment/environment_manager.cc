#include "environment/environment_manager.h"

#include <mutex>

namespace ov_steadi {
namespace {

std::mutex g_config_mutex;
std::weak_ptr<_EnvironmentConfig> g_config;

}  // namespace

std::shared_ptr<_EnvironmentConfig> EnvironmentManager::GetConfig() {
  std::lock_guard<std::mutex> lock(g_config_mutex);
  return g_config.lock();
}

void EnvironmentManager::SetCurrentConfig(const std::shared_ptr<_EnvironmentConfig>& config) {
  std::lock_guard<std::mutex> lock(g_config_mutex);
  g_config = config;
}

}  // namespace ov_steadi
