/*
 * Keeps one set of settings behind a mutex and replaces it whole when a reply is accepted. Posted
 * requests and onGlobalConfig both end in Apply, the only writer, while readers get copies through
 * values().
 */
#include "services/settings_service.h"

#include "http/http_session_rovoriv_configuration.h"
#include "kit/kit_lock.h"
#include "kit_log.h"
#include "manager/http_controller.h"

namespace ovroom {

OVSettingService::OVSettingService() : state_(std::make_shared<State>()) {}

OVSettingService::~OVSettingService() = default;

GlobalSettings OVSettingService::values() const {
  // The lock is held until the return value has been copied, so a reader never sees half of an
  // update.
  std::lock_guard<KitMutex> hold(state_->mutex);
  return state_->values;
}

void OVSettingService::fetchGlobalConfig(const std::string& appKey) {
  auto request = std::make_shared<GlobalConfigRequest>(appKey);
  // A weak pointer keeps a pending request from prolonging the life of the state; lock() then
  // holds it while Apply runs.
  std::weak_ptr<State> weak_state = state_;
  HttpController::GetInstance()->postRequest<GlobalConfigRequest, GlobalConfigResponse>(
      request, [weak_state](const std::shared_ptr<GlobalConfigRequest>&,
                            const std::shared_ptr<GlobalConfigResponse>& reply) {
        if (std::shared_ptr<State> state = weak_state.lock()) Apply(*state, *reply);
      });
}

void OVSettingService::onGlobalConfig(const GlobalConfigResponse& reply) { Apply(*state_, reply); }

void OVSettingService::Apply(State& state, const GlobalConfigResponse& reply) {
  if (reply.code != 200 || reply.parseFailed) {
    KIT_LOG(ALOG_LEVEL_WARN) << "Global config fetch failed, code: " << reply.code
                             << ", msg: " << reply.msg << "; the settings stay as they are."
                             << ALOGEnd();
    return;
  }
  // Starts from the defaults, not from the current values, so a field left out below would fall
  // back to its default on each accepted reply.
  GlobalSettings values;
  values.focusSwitchInterval = static_cast<int>(reply.focusSwitchInterval);
  values.galleryPageSize = static_cast<int>(reply.galleryPageSize);
  values.record =
      RecordConfig{reply.recordAudioEnabled, reply.recordVideoEnabled, reply.recordMode};
  values.beauty = reply.beautyEnabled;
  values.live = reply.liveEnabled;
  values.whiteboard = reply.whiteboardEnabled;
  values.recordSwitch = reply.recordEnabled;
  values.chatroom = reply.chatroomEnabled;
  values.sip = reply.sipEnabled;
  std::lock_guard<KitMutex> hold(state.mutex);
  state.values = values;
}

}  // namespace ovroom
