/*
 * Starts and stops the one environment of the process and keeps its registry of numbered objects.
 * Start brings up configuration, log, HTTP client, HTTP agent and first object in that order. Exit
 * tells the client to stop, releases the objects, then takes down agent, configuration, client and
 * log. The state sits in one EnvironmentState, where start_lock covers start and exit,
 * registry_lock the object map and config_lock the weak pointer that GetConfig reads. After an
 * exit the environment can be started again.
 */
#include "environment/environment_manager.h"

#include <atomic>
#include <map>
#include <mutex>

#include "environment/steadi_object_impl.h"
#include "http_agent/logic/http_agent.h"
#include "ov_base/at_exit_manager.h"
#include "ov_base/log.h"
#include "ov_base/network/http_client.h"
#include "ov_base/steadi_object.h"

namespace ov_steadi {
namespace {

using AtExitManager = ov_base::IAtExitManager<SteadiObject>;
using OCBASE::network::HttpClient;

// Members are destroyed in reverse order of declaration, so config and agent go before at_exit,
// which is declared first and goes last. config owns the configuration; weak_config only lets
// GetConfig find it without taking start_lock.
struct EnvironmentState {
  std::shared_ptr<AtExitManager> at_exit;
  std::atomic<bool> started{false};
  std::recursive_mutex registry_lock;
  std::map<int32_t, std::shared_ptr<IOVSteadiObject>> registry;
  std::mutex config_lock;
  std::weak_ptr<_EnvironmentConfig> weak_config;
  std::shared_ptr<HttpAgent> agent;
  std::shared_ptr<_EnvironmentConfig> config;
  // Serialises the one-time start and the exit (a std::once_flag cannot be re-armed).
  std::mutex start_lock;
  std::atomic<int32_t> id_counter{0};

  // Statics are destroyed in the reverse order of their construction: with the at-exit manager's
  // and the log's bookkeeping built first, a host that never exits the environment still has it
  // torn down at process exit while both are alive.
  EnvironmentState() {
    AtExitManager::GetInstance();
    ov_base::SteadiLog::CurrentInstance();
  }

  // At unload the objects still handed out are released before the registry goes.
  ~EnvironmentState() {
    std::map<int32_t, std::shared_ptr<IOVSteadiObject>> remaining;
    {
      std::lock_guard<std::recursive_mutex> lock(registry_lock);
      // Swapping the map out lets Release run without registry_lock and leaves no entry behind in
      // the registry.
      remaining.swap(registry);
    }
    for (auto& entry : remaining) {
      if (auto object = std::dynamic_pointer_cast<OVSteadiObjectImpl>(entry.second)) {
        object->Release();
      }
    }
  }
};

EnvironmentState& State() {
  // Built on the first call, and the language makes that safe when several threads arrive
  // together.
  static EnvironmentState state;
  return state;
}

constexpr char kStartBanner[] =
    "\r\n----------------------------------------------------- start "
    "-----------------------------------------------------";
constexpr char kExitBanner[] =
    "\r\n----------------------------------------------------- exit "
    "-----------------------------------------------------";

// Runs with start_lock held. That mutex is not recursive, so nothing called from here may call
// Start or Exit on this thread.
void StartOnce(const _OVSteadiEnvironmentSettings& settings) {
  EnvironmentState& state = State();
  if (!state.at_exit) state.at_exit = AtExitManager::GetInstance();
  if (!state.config) {
    state.config = std::make_shared<_EnvironmentConfig>();
    EnvironmentManager::SetCurrentConfig(state.config);
  }
  // Has to come before the log is opened, because the log path is made from the imported directory
  // and business id.
  state.config->ImportSettings(settings);
  const std::string log_dir = state.config->GetLogDir();
  ov_base::SteadiLog* log = *ov_base::SteadiLog::GetInstance();
  if (log) {
    log->Open(log_dir.empty() ? std::string() : log_dir + "steadi_comp.log", 0, 0);
    log->SetLevel(ov_base::LV_APP);
  }
  ov_base::SetLogEnabled(true);
  STEADI_LOG(ov_base::LV_APP) << kStartBanner;
  for (const std::string& note : state.config->ImportNotes()) {
    STEADI_LOG(ov_base::LV_APP) << "[environment] " << note;
  }
  for (const std::string& warning : state.config->ImportWarnings()) {
    STEADI_LOG(ov_base::LV_WAR) << "[environment] " << warning;
  }
  STEADI_LOG(ov_base::LV_APP) << "[environment] data directory: " << state.config->GetDataDir()
                              << " log directory: " << log_dir;
  if (HttpClient* client = *HttpClient::GetInstance()) client->Start();
  state.agent = std::make_shared<HttpAgent>();
  state.config->SetHttpAgent(state.agent);
  // GetConfig finds the configuration only because SetCurrentConfig has run above.
  state.agent->SetConfig(EnvironmentManager::GetConfig());
  state.agent->Start();
  state.started = true;
  // Needs state.config in place. The counter stands at 0 here, so this object gets id 1, the one
  // Start looks up.
  EnvironmentManager::CreateObject();
}

}  // namespace

int32_t EnvironmentManager::Start(const _OVSteadiEnvironmentSettings& settings) {
  const _OVSteadiEnvironmentSettings copy = settings;
  EnvironmentState& state = State();
  {
    std::lock_guard<std::mutex> lock(state.start_lock);
    // When the environment is already running, the new settings are ignored and the caller gets
    // the id of the existing first object.
    if (!state.started) StartOnce(copy);
  }
  std::shared_ptr<IOVSteadiObject> first = FindObject(1);
  auto object = std::dynamic_pointer_cast<OVSteadiObjectImpl>(first);
  // 0 when object 1 is no longer registered, for instance after ReleaseObject(1).
  return object ? object->id() : 0;
}

void EnvironmentManager::Exit() {
  EnvironmentState& state = State();
  std::lock_guard<std::mutex> lock(state.start_lock);
  if (!state.started) return;
  // The exiting flag and NotifyStop come before the releases, so code that checks IsExiting sees
  // the exit while the objects are being taken down.
  if (state.config) state.config->SetExiting(true);
  if (HttpClient* client = *HttpClient::GetInstance()) client->NotifyStop();
  ForEachObject([](int32_t, const std::shared_ptr<IOVSteadiObject>& object) {
    if (auto impl = std::dynamic_pointer_cast<OVSteadiObjectImpl>(object)) impl->Release();
  });
  // The map is cleared after the loop, since erasing entries inside it would invalidate the
  // iterator in ForEachObject.
  ClearObjects();
  STEADI_LOG(ov_base::LV_APP) << "all steadi_object released";
  if (state.agent) {
    state.agent->Stop();
    state.agent.reset();
  }
  STEADI_LOG(ov_base::LV_APP) << "core released";
  state.config.reset();
  STEADI_LOG(ov_base::LV_APP) << "environment released";
  STEADI_LOG(ov_base::LV_APP) << kExitBanner;
  if (HttpClient* client = *HttpClient::GetInstance()) client->Stop();
  ov_base::SetLogEnabled(false);
  // The at-exit pass drains and forgets the writer; with logging off and every thread of the
  // environment stopped nothing can reach it afterwards, so it goes instead of leaking per run.
  ov_base::SteadiLog* writer = ov_base::SteadiLog::CurrentInstance();
  state.at_exit.reset();
  // If CurrentInstance still returns the same writer, the at-exit pass has not let go of it and it
  // must not be deleted.
  if (writer && ov_base::SteadiLog::CurrentInstance() != writer) delete writer;
  // Starting again from 0 gives the first object of the next run id 1, as Start expects.
  state.id_counter = 0;
  state.started = false;
}

std::shared_ptr<_EnvironmentConfig> EnvironmentManager::GetConfig() {
  EnvironmentState& state = State();
  std::lock_guard<std::mutex> lock(state.config_lock);
  return state.weak_config.lock();
}

void EnvironmentManager::SetCurrentConfig(const std::shared_ptr<_EnvironmentConfig>& config) {
  EnvironmentState& state = State();
  std::lock_guard<std::mutex> lock(state.config_lock);
  state.weak_config = config;
}

int32_t EnvironmentManager::CreateObject() {
  EnvironmentState& state = State();
  auto object = std::make_shared<OVSteadiObjectImpl>();
  // Configuration and id are set before the object enters the registry, so FindObject cannot
  // return a half-prepared one.
  object->SetConfig(state.config);
  const int32_t id = ++state.id_counter;
  object->set_id(id);
  std::lock_guard<std::recursive_mutex> lock(state.registry_lock);
  state.registry[id] = object;
  return id;
}

std::shared_ptr<IOVSteadiObject> EnvironmentManager::FindObject(int32_t id) {
  EnvironmentState& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.registry_lock);
  auto found = state.registry.find(id);
  return found == state.registry.end() ? nullptr : found->second;
}

// An unknown id does nothing. The entry is erased under the lock but Release runs after it is
// freed; the local pointer keeps the object alive until then.
void EnvironmentManager::ReleaseObject(int32_t id) {
  auto object = std::dynamic_pointer_cast<OVSteadiObjectImpl>(FindObject(id));
  if (!object) return;
  {
    EnvironmentState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.registry_lock);
    state.registry.erase(id);
  }
  object->Release();
}

// The callback runs with registry_lock held. The recursive mutex allows FindObject from inside it,
// but the callback must not erase the entry being visited, as ReleaseObject with its id would.
void EnvironmentManager::ForEachObject(
    const std::function<void(int32_t, const std::shared_ptr<IOVSteadiObject>&)>& function) {
  if (!function) return;
  EnvironmentState& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.registry_lock);
  for (const auto& entry : state.registry) function(entry.first, entry.second);
}

void EnvironmentManager::ClearObjects() {
  EnvironmentState& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.registry_lock);
  state.registry.clear();
}

}  // namespace ov_steadi
