// The three functions the host binds by name. No exception leaves them: a failure is logged and
// reported as the functions' empty answer (0, null, nothing).
#include <exception>

#include "environment/environment_manager.h"
#include "ov_base/log.h"
#include "steadi/steadi.h"

namespace ov_steadi {
namespace {

void LogException(const char* where, const char* what) {
  STEADI_LOG(ov_base::LV_ERR) << "[environment] " << where << " failed: " << what;
}

}  // namespace

int32_t StartSteadiEnvironment(const _OVSteadiEnvironmentSettings& settings) {
  try {
    return EnvironmentManager::Start(settings);
  } catch (const std::exception& error) {
    LogException("StartSteadiEnvironment", error.what());
  } catch (...) {
    LogException("StartSteadiEnvironment", "unknown exception");
  }
  return 0;
}

IOVSteadiObject* GetSteadiObject(int32_t id) {
  try {
    return EnvironmentManager::FindObject(id).get();
  } catch (...) {
    LogException("GetSteadiObject", "unknown exception");
  }
  return nullptr;
}

void ExitSteadiEnvironment(int32_t id) {
  try {
    EnvironmentManager::ReleaseObject(id);
    EnvironmentManager::Exit();
  } catch (const std::exception& error) {
    LogException("ExitSteadiEnvironment", error.what());
  } catch (...) {
    LogException("ExitSteadiEnvironment", "unknown exception");
  }
}

}  // namespace ov_steadi
