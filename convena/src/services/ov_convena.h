// The kit root behind the exported factory: the options, the services, the log instance, the
// localized texts and the share of the at-exit manager that keeps the HTTP controller alive.
//
// Every member sits behind one kit mutex. `release` takes the services out under it and its job
// (KitLifetime) deletes them outside it: their destructors join threads that may be waiting in a
// getter, which then answers null. The kit's threads only borrow the services (LentService): the
// job destroys each once its borrowers are done. A kit let go stays allocated, refusing every
// call: a host call on another thread that raced with the let-go meets a refusal, not freed memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "iov_convena.h"
#include "kit/kit_lifetime.h"
#include "kit/lent_service.h"
#include "services/server_config.h"

class LogInstance;

namespace base {
class AtExitManager;
}

namespace vok {
class SDKConfig;
}

namespace ovroom {

class AuthService;
class OVPreRoomService;
class RovorivService;
class OVSettingService;

// The meeting service serves both the room and the in-room interface.
struct RoomServices {
  std::shared_ptr<IOVRoomService> room;
  IOVInRoomService* inRoom = nullptr;
};

// How the kit builds the services its getters create on first use; a service without a creator
// is not offered (its getter answers null).
struct KitServiceCreators {
  std::function<std::shared_ptr<IOVAuthService>()> auth;
  std::function<std::shared_ptr<IOVPreRoomService>()> preRoom;
  std::function<RoomServices()> room;
};

class OVConvena : public IOVConvena {
 public:
  // The process-wide kit, built on first use; never waits for the teardown of the last one.
  static OVConvena* GetInstance();
  // Lets the kit go: no host listener or completion is called once it returns, and the kit
  // refuses every call. Its teardown (release, then the rest) is a job: see KitLifetime.
  static void Destroy();
  // Installs the creators of kits built afterwards; returns the ones it replaces.
  static KitServiceCreators SetServiceCreators(KitServiceCreators creators);
  // A seam for tests: called on the letting-go thread first thing once the kit left the registry
  // (outside its lock, so the hook may make the next kit). Empty: none.
  static void SetLetGoHookForTesting(std::function<void()> left);
  // A seam for tests: called inside `initialize` on its thread, once the kit answers its getters
  // and before the call returns. Empty: none.
  static void SetInitializedHookForTesting(std::function<void()> initialized);

  ~OVConvena() override;

  bool initialize(const OVConvenaOptions& options) override;
  void release() override;
  IOVAuthService* getAuthService() override;
  IOVSettingsService* getSettingsService() override;
  IOVPreRoomService* getPreRoomService() override;
  IOVRoomService* getRoomService() override;
  IOVInRoomService* getInRoomService() override;

  // The media engine's log folder, below the options' data directory.
  static constexpr char kEngineLogFolder[] = "/OvRTC";

  // A copy of the kit's options; after `initialize` `customHost` is the effective base URL.
  OVConvenaOptions getOptions() const;
  // The host's text for `key`, or the key itself (the miss is logged).
  std::string getLocalizedText(const std::string& key) const;
  // "server.config" beside the host executable; see ReadServerConfig.
  bool readServerConfig(vok::SDKConfig* im_config, RtcPrivateServerAddresses* rtc_addresses,
                        std::string* url) const;
  OVSettingService* settingService();
  // The authentication service when one was created; never creates it.
  std::shared_ptr<AuthService> authService() const;
  // The pre-room service, made when there is none yet; shared, so a caller on one of the kit's
  // threads keeps it alive through a release that runs meanwhile. Null once released.
  std::shared_ptr<OVPreRoomService> preRoomService();
  // The meeting service when one was created; never creates it.
  std::shared_ptr<RovorivService> rovorivService() const;
  bool isInitialized() const;

 private:
  // The services a release takes out of the kit.
  struct ReleasedServices {
    LentService<IOVAuthService> auth;
    LentService<IOVRoomService> room;
    LentService<IOVPreRoomService> preRoom;
  };

  OVConvena();
  // The let-go's teardown job: once the root calls let in before the let-go ended, the release,
  // then the settings service, the log and the at-exit share (whose last drop tears the HTTP
  // controller down). Never on a kit thread.
  void shutdown();
  // The initialisation's process-wide part, a job after every teardown before it: the log, the
  // configuration fetch, the command channel and the messaging server, for the kit's latest
  // initialisation. A service thread made after an initialise waits for that job and no later
  // one, so the job that comes first starts the kit with the latest options even when the kit
  // was initialised again meanwhile; a later one finds it done. Nothing once released.
  void start();
  // Marks the kit released and takes its services out.
  ReleasedServices takeServices();
  // The part of a release that joins the services' threads: a job, never on a kit thread.
  void finishRelease(ReleasedServices services);

  // Every root call enters through it (a KitEntry); the let-go closes it.
  KitDoor door_;
  mutable std::recursive_mutex mutex_;
  uint64_t initializations_ = 0;  // under mutex_
  uint64_t started_ = 0;          // the initialisation the last start was for; under mutex_
  KitServiceCreators creators_;
  LentService<IOVAuthService> auth_;
  LentService<IOVPreRoomService> preRoom_;
  LentService<IOVRoomService> room_;
  IOVInRoomService* inRoom_ = nullptr;  // the room service's in-room interface
  IOVInRoomService* inRoomView_ = nullptr;
  std::unique_ptr<OVSettingService> settings_;
  std::unique_ptr<LogInstance> log_;
  OVConvenaOptions options_;
  std::shared_ptr<base::AtExitManager> atExit_;
  bool initialized_ = false;
};

}  // namespace ovroom
