// The application-wide configuration the meeting server hands out ("config/global"): feature
// switches, gallery page size, focus switch interval and the recording parameters.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "extension/callback/weak_callback.h"
#include "iov_settings_service.h"
#include "kit/kit_lock.h"

namespace ovroom {

class GlobalConfigResponse;

struct RecordConfig {
  bool audioEnable = false;
  bool videoEnable = false;
  int mode = 0;
};

// The values, with what holds before any reply.
struct GlobalSettings {
  int focusSwitchInterval = 6;
  int galleryPageSize = 16;
  RecordConfig record;
  bool beauty = false;
  bool live = false;
  bool whiteboard = true;
  bool recordSwitch = true;
  bool chatroom = false;
  bool sip = false;
};

class OVSettingService : public IOVSettingsService, public obase::SupportWeakCallback {
 public:
  OVSettingService();
  ~OVSettingService() override;

  bool isBeautyFaceEnabled() const override { return values().beauty; }
  bool isLiveEnabled() const override { return values().live; }
  bool isWhiteboardEnabled() const override { return values().whiteboard; }
  bool isRecordEnabled() const override { return values().recordSwitch; }
  bool isChatroomEnabled() const override { return values().chatroom; }
  bool isSipEnabled() const override { return values().sip; }
  int getGalleryPageSize() const override { return values().galleryPageSize; }

  // Sends the global-configuration request and returns at once; the reply is applied on the
  // HTTP transfer thread, also after this service is gone (then it is dropped).
  void fetchGlobalConfig(const std::string& appKey);
  int getFocusSwitchInterval() const { return values().focusSwitchInterval; }
  RecordConfig getRecordConfig() const { return values().record; }

  // Takes every value of a readable 200 reply; any other reply keeps the values there are.
  void onGlobalConfig(const GlobalConfigResponse& reply);

  // A consistent copy of all values.
  GlobalSettings values() const;

 private:
  // Shared with the replies in flight, which outlive the service only as far as this record.
  struct State {
    KitMutex mutex;
    GlobalSettings values;
  };
  static void Apply(State& state, const GlobalConfigResponse& reply);

  std::shared_ptr<State> state_;
};

}  // namespace ovroom
