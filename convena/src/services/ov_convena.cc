#include "services/ov_convena.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "alog/alog_stream.h"
#include "alog/log_instance.h"
#include "base/command_line.h"
#include "base/threading/wait_rule.h"
#include "common/utf.h"
#include "device/device_settings.h"
#include "extension/at_exit_manager.h"
#include "kit/host_call_gate.h"
#include "kit/kit_access.h"
#include "kit/kit_lifetime.h"
#include "kit/kit_services.h"
#include "kit_log.h"
#include "manager/channel_controller.h"
#include "manager/rtc_manager.h"
#include "services/auth_service.h"
#include "services/pre_room_service.h"
#include "services/rovoriv_service.h"
#include "services/settings_service.h"
#include "vok/vok_sdk.h"

#ifndef CONVENA_DEFAULT_SERVER_URL
#define CONVENA_DEFAULT_SERVER_URL "https://127.0.0.1/"
#endif

namespace ovroom {

namespace {

// The services this kit offers.
KitServiceCreators DefaultCreators() {
  KitServiceCreators creators;
  creators.auth = [] { return std::make_shared<AuthService>(); };
  creators.preRoom = [] { return std::make_shared<OVPreRoomService>(); };
  creators.room = [] {
    RoomServices services;
    auto service = std::make_shared<RovorivService>();
    services.inRoom = service.get();
    services.room = std::move(service);
    return services;
  };
  return creators;
}

// The process-wide kit and what guards it, plus the kits let go: they stay allocated (see
// OVConvena), emptied by their teardown.
struct KitRegistry {
  std::mutex mutex;
  std::shared_ptr<OVConvena> kit;
  std::vector<std::shared_ptr<OVConvena>> letGo;
  KitServiceCreators creators = DefaultCreators();
  std::function<void()> leftHook;         // see SetLetGoHookForTesting
  std::function<void()> initializedHook;  // see SetInitializedHookForTesting
};

KitRegistry& Registry() {
  static KitRegistry* registry = new KitRegistry;  // outlives every kit thread
  return *registry;
}

// What the meeting server client reads of the kit, through the kit accessor seam.
class KitAccessAdapter final : public KitAccess {
 public:
  explicit KitAccessAdapter(std::weak_ptr<OVConvena> kit) : kit_(std::move(kit)) {}

  KitHttpOptions getOptions() const override {
    KitHttpOptions http;
    if (std::shared_ptr<OVConvena> kit = kit_.lock()) {
      const OVConvenaOptions options = kit->getOptions();
      http.deviceId = options.deviceId;
      http.httpLogLevel = options.httpLogLevel;
      http.serverBaseUrl = options.customHost;
    }
    return http;
  }
  std::string getLocalizedText(const std::string& key) const override {
    std::shared_ptr<OVConvena> kit = kit_.lock();
    return kit ? kit->getLocalizedText(key) : key;
  }
  bool hasAuthService() const override { return auth() != nullptr; }
  int getLoginState() const override {
    std::shared_ptr<AuthService> service = auth();
    return service ? service->getLoginState() : kLoginStateIdle;
  }
  std::shared_ptr<const AccountInfo> getAccountInfo() const override {
    std::shared_ptr<AuthService> service = auth();
    return service ? service->currentAccount() : nullptr;
  }
  bool hasMeetingService() const override { return meeting() != nullptr; }
  bool findMemberAccountIdByUid(uint64_t uid, std::string* account_id) const override {
    std::shared_ptr<RovorivService> service = meeting();
    return service && service->findMemberAccountIdByUid(uid, account_id);
  }
  bool isLiveEnabled() const override {
    std::shared_ptr<OVConvena> kit = kit_.lock();
    OVSettingService* settings = kit ? kit->settingService() : nullptr;
    return settings && settings->isLiveEnabled();
  }

 private:
  std::shared_ptr<RovorivService> meeting() const {
    std::shared_ptr<OVConvena> kit = kit_.lock();
    return kit ? kit->rovorivService() : nullptr;
  }
  std::shared_ptr<AuthService> auth() const {
    std::shared_ptr<OVConvena> kit = kit_.lock();
    return kit ? kit->authService() : nullptr;
  }

  std::weak_ptr<OVConvena> kit_;
};

// Why the kit's log cannot be written in `folder`, made first when missing (as the log writer
// makes it); empty when it can. A folder too long for the log's file names is refused before
// anything is made: every file of the log is opened by its whole path or not at all.
std::string LogFolderProblem(const std::string& folder) {
  if (folder.empty()) return "no data folder given";
  const std::string longest = LogInstance::LongestFilePath(folder);
  if (longest.size() >= PATH_MAX) {
    return "the data folder's path (" + std::to_string(folder.size()) +
           " bytes) leaves no room for the log file " + longest.substr(folder.size() + 1) +
           ": a path holds at most " + std::to_string(PATH_MAX - 1) + " bytes";
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!error && ::access(folder.c_str(), W_OK | X_OK) != 0) {
    error = std::error_code(errno, std::generic_category());
  }
  if (error) {
    return "the data folder " + common::EscapedBytes(folder) +
           " cannot be used: " + error.message();
  }
  return "";
}

// Null when the log cannot be written in `folder`.
std::unique_ptr<LogInstance> OpenKitLog(const std::string& folder, int level) {
  if (!LogFolderProblem(folder).empty()) return nullptr;
  auto log = std::make_unique<LogInstance>(folder, level);
  if (!ALogStream::GetInstance()) return nullptr;
  return log;
}

}  // namespace

OVConvena::OVConvena() : atExit_(obase::GetSharedAtExitManager()) {}

OVConvena::~OVConvena() = default;

OVConvena* OVConvena::GetInstance() {
  KitRegistry& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  if (registry.kit) return registry.kit.get();
  std::shared_ptr<OVConvena> created(new OVConvena);
  created->creators_ = registry.creators;
  registry.kit = created;
  // Under the registry's lock, as its removal is: a let-go never uninstalls a later kit.
  SetKitAccess(std::make_shared<KitAccessAdapter>(created));
  return created.get();
}

namespace {

// The kit while one exists; never builds one (for the library's own threads).
std::shared_ptr<OVConvena> ExistingKit() {
  KitRegistry& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  return registry.kit;
}

}  // namespace

bool KitExists() { return ExistingKit() != nullptr; }

bool KitIsInitialized() {
  std::shared_ptr<OVConvena> kit = ExistingKit();
  return kit && kit->isInitialized();
}

OVConvenaOptions KitOptions() {
  std::shared_ptr<OVConvena> kit = ExistingKit();
  return kit ? kit->getOptions() : OVConvenaOptions();
}

bool KitReadServerConfig(vok::SDKConfig* im_config, RtcPrivateServerAddresses* rtc_addresses,
                         std::string* url) {
  std::shared_ptr<OVConvena> kit = ExistingKit();
  return kit && kit->readServerConfig(im_config, rtc_addresses, url);
}

std::shared_ptr<AuthService> KitAuthService() {
  std::shared_ptr<OVConvena> kit = ExistingKit();
  return kit ? kit->authService() : nullptr;
}

std::shared_ptr<AuthService> KitAuthServiceMade() {
  std::shared_ptr<OVConvena> kit = ExistingKit();
  if (!kit) return nullptr;
  kit->getAuthService();
  return kit->authService();
}

OVSettingService* KitSettingService() {
  std::shared_ptr<OVConvena> kit = ExistingKit();
  return kit ? kit->settingService() : nullptr;
}

std::shared_ptr<OVPreRoomService> KitPreRoomService() {
  std::shared_ptr<OVConvena> kit = ExistingKit();
  return kit ? kit->preRoomService() : nullptr;
}

std::shared_ptr<RovorivService> KitMeetingService() {
  std::shared_ptr<OVConvena> kit = ExistingKit();
  return kit ? kit->rovorivService() : nullptr;
}

IOVInRoomService* KitInRoomService() {
  std::shared_ptr<OVConvena> kit = ExistingKit();
  return kit ? kit->getInRoomService() : nullptr;
}

KitServiceCreators OVConvena::SetServiceCreators(KitServiceCreators creators) {
  KitRegistry& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  return std::exchange(registry.creators, std::move(creators));
}

void OVConvena::SetLetGoHookForTesting(std::function<void()> left) {
  KitRegistry& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  registry.leftHook = std::move(left);
}

void OVConvena::SetInitializedHookForTesting(std::function<void()> initialized) {
  KitRegistry& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  registry.initializedHook = std::move(initialized);
}

void OVConvena::Destroy() {
  const base::WaitRule::ScopedLetGo letting_go;
  HostCallGate& gate = HostCallGate::Get();
  KitRegistry& registry = Registry();
  std::shared_ptr<OVConvena> kit;
  std::function<void()> left_hook;
  uint64_t closed_below;
  uint64_t teardown = 0;
  {
    // One step for every other thread: from here on a create makes the next kit, which opens a
    // host-call generation of its own and starts after this teardown, and the kit let go refuses
    // every root call (an `initialize` too). Only then are the calls in flight waited for.
    std::lock_guard<std::mutex> hold(registry.mutex);
    kit = std::move(registry.kit);
    // First the host hears nothing more, wherever the teardown ends.
    closed_below = gate.close();
    if (kit) {
      registry.letGo.push_back(kit);
      SetKitAccess(nullptr);
      left_hook = registry.leftHook;
      KitLifetime::Close(kit->door_);
      teardown = KitLifetime::Reserve();
    }
  }
  if (left_hook) left_hook();
  gate.waitForClosed(closed_below);
  if (!kit) return;
  KitLifetime::StopAtExit();
  KitLifetime::Run(teardown, [kit = kit.get()] { kit->shutdown(); });
}

void OVConvena::shutdown() {
  KitLifetime::WaitUntilEmpty(door_);
  if (isInitialized()) finishRelease(takeServices());
  std::unique_ptr<OVSettingService> settings;
  std::unique_ptr<LogInstance> log;
  std::shared_ptr<base::AtExitManager> at_exit;
  KitServiceCreators creators;
  OVConvenaOptions options;
  {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    settings = std::move(settings_);
    log = std::move(log_);
    at_exit = std::move(atExit_);
    creators = std::move(creators_);
    // Swapped out rather than assigned: an assignment would keep the texts' buffers in the root,
    // which stays for the process's life.
    std::swap(options, options_);
  }
  log.reset();
  at_exit.reset();  // the HTTP controller and its transfer thread go here when this was the last
  settings.reset();
}

bool OVConvena::initialize(const OVConvenaOptions& options) {
  OVConvenaOptions copy = options;
  if (copy.customHost.empty()) {
    std::string url = CONVENA_DEFAULT_SERVER_URL;
    if (copy.privateInit) {
      vok::SDKConfig unused_im;
      RtcPrivateServerAddresses unused_rtc;
      readServerConfig(&unused_im, &unused_rtc, &url);
    }
    copy.customHost = url;
  }
  base::CommandLine::Init(0, nullptr);
  uint64_t start_job;
  {
    const KitEntry call(door_);
    if (!call.admitted()) return false;
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    options_ = copy;
    // A setting from the environment that cannot be used is refused, never swapped for its
    // default (the machine's own device-id store or lock folder).
    std::string problem = ovdev::DeviceEnvironmentProblem();
    if (problem.empty()) problem = LogFolderProblem(copy.dataDirectory);
    if (!problem.empty()) {
      // No log of the kit's own can tell it: the host's error stream does.
      std::fprintf(stderr, "convena: initialize: %s\n", problem.c_str());
      return false;
    }
    if (!settings_) settings_ = std::make_unique<OVSettingService>();
    initialized_ = true;
    ++initializations_;
    // In line under the lock a getter takes to make a service, so the thread of every service
    // made from now on waits for this start too (one made in between, by another thread or by a
    // teardown asking the kit, would begin its work before the IM session and the log it needs).
    start_job = KitLifetime::Reserve();
  }
  std::function<void()> initialized_hook;
  {
    KitRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.mutex);
    initialized_hook = registry.initializedHook;
  }
  if (initialized_hook) initialized_hook();
  // Out of the root call: the start follows every teardown before it, which may be this kit's
  // own let-go waiting for its root calls.
  KitLifetime::Run(start_job, [this] { start(); });
  // A let-go that began meanwhile took the kit: it answers no getter any more.
  return !KitLifetime::Closed(door_);
}

void OVConvena::start() {
  OVConvenaOptions options;
  for (;;) {
    uint64_t initialization = 0;
    std::unique_ptr<LogInstance> log;
    {
      std::lock_guard<std::recursive_mutex> hold(mutex_);
      if (!initialized_ || started_ == initializations_) return;
      initialization = initializations_;
      options = options_;
      log = std::move(log_);
    }
    log.reset();  // closes the log writer before it opens again
    log = OpenKitLog(options.dataDirectory, options.logLevel);
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (!initialized_) return;
    if (initializations_ != initialization) continue;  // initialised again meanwhile
    started_ = initialization;
    log_ = std::move(log);
    settings_->fetchGlobalConfig(options.appKey);
    break;
  }
  // Here the meeting server plays the messaging server's part: the IM SDK reaches it unless
  // "server.config" or $VOK_STANDIN_URL names another.
  vok::Client::SetDefaultServer(options.customHost);
  CommandChannel::GetInstance()->init(options.dataDirectory, options.customClientType,
                                      options.privateInit);
  KIT_LOG(ALOG_LEVEL_INFO) << "Global service initialized, appkey: "
                           << (options.logLevel <= 1 ? options.appKey : "")
                           << ",private init: " << options.privateInit << ",custom client type: "
                           << static_cast<int32_t>(options.customClientType)
                           << ",custom host: " << options.customHost << ALOGEnd();
  // Once the kit's process-wide parts are made: the exit lets the kit go before they go.
  KitLifetime::StopAtExit();
}

void OVConvena::release() {
  ReleasedServices services;
  {
    const KitEntry call(door_);
    if (!call.admitted()) return;
    services = takeServices();
  }
  // The host hears nothing more of the services it let go, even while they are torn down.
  HostCallGate::Get().closeAll();
  // `this` outlives the job: a kit let go stays allocated.
  auto held = std::make_shared<ReleasedServices>(std::move(services));
  KitLifetime::StopAtExit();
  KitLifetime::Run([this, held] { finishRelease(std::move(*held)); });
}

OVConvena::ReleasedServices OVConvena::takeServices() {
  KIT_LOG(ALOG_LEVEL_INFO) << "Before global service release." << ALOGEnd();
  ReleasedServices services;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  initialized_ = false;  // from here on every getter answers null
  services.auth = std::move(auth_);
  services.room = std::move(room_);
  inRoom_ = nullptr;
  inRoomView_ = nullptr;
  services.preRoom = std::move(preRoom_);
  return services;
}

void OVConvena::finishRelease(ReleasedServices services) {
  CommandChannel::GetInstance()->release();
  // Outside the lock, in this order: their destructors join threads that may call a getter. Each
  // waits for the kit's threads to be done with it.
  services.auth.destroy();
  services.room.destroy();  // leaves a meeting it is in
  services.preRoom.destroy();
  // The media engine was the login's, as the IM session was: it goes too, and the events it still
  // had on their way with it (they find no meeting service), so no later kit hears them.
  RtcManager* engine = RtcManager::GetInstance();
  if (engine->isInitialized()) engine->uninit();
  std::unique_ptr<LogInstance> log;
  {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    log = std::move(log_);
  }
}

IOVAuthService* OVConvena::getAuthService() {
  const KitEntry call(door_);
  if (!call.admitted()) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (!auth_.get() && initialized_ && creators_.auth)
    auth_ = LentService<IOVAuthService>(creators_.auth());
  return auth_.get();
}

IOVSettingsService* OVConvena::getSettingsService() {
  const KitEntry call(door_);
  return call.admitted() ? settingService() : nullptr;
}

std::shared_ptr<RovorivService> OVConvena::rovorivService() const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return std::dynamic_pointer_cast<RovorivService>(room_.lent());
}

std::shared_ptr<AuthService> OVConvena::authService() const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return std::dynamic_pointer_cast<AuthService>(auth_.lent());
}

OVSettingService* OVConvena::settingService() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return settings_.get();
}

IOVPreRoomService* OVConvena::getPreRoomService() {
  const KitEntry call(door_);
  if (!call.admitted()) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (!preRoom_.get() && initialized_ && creators_.preRoom)
    preRoom_ = LentService<IOVPreRoomService>(creators_.preRoom());
  return preRoom_.get();
}

std::shared_ptr<OVPreRoomService> OVConvena::preRoomService() {
  getPreRoomService();
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return std::dynamic_pointer_cast<OVPreRoomService>(preRoom_.lent());
}

IOVRoomService* OVConvena::getRoomService() {
  const KitEntry call(door_);
  if (!call.admitted()) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (!room_.get() && initialized_ && creators_.room) {
    RoomServices made = creators_.room();
    inRoom_ = made.inRoom;
    room_ = LentService<IOVRoomService>(std::move(made.room));
  }
  return room_.get();
}

IOVInRoomService* OVConvena::getInRoomService() {
  const KitEntry call(door_);
  if (!call.admitted()) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (room_.get() && !inRoomView_ && initialized_) inRoomView_ = inRoom_;
  return inRoomView_;
}

OVConvenaOptions OVConvena::getOptions() const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return options_;
}

std::string OVConvena::getLocalizedText(const std::string& key) const {
  {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    auto found = options_.localizedTexts.find(key);
    if (found != options_.localizedTexts.end()) return found->second;
  }
  KIT_LOG(ALOG_LEVEL_INFO) << "error, not init \"" << key << "\"!" << ALOGEnd();
  return key;
}

bool OVConvena::readServerConfig(vok::SDKConfig* im_config,
                                 RtcPrivateServerAddresses* rtc_addresses, std::string* url) const {
  return ReadServerConfig(im_config, rtc_addresses, url);
}

bool OVConvena::isInitialized() const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return initialized_;
}

OV_CONVENA_EXPORT IOVConvena* createOVConvena() { return OVConvena::GetInstance(); }

OV_CONVENA_EXPORT void destroyOVConvena() { OVConvena::Destroy(); }

}  // namespace ovroom
