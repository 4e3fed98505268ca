// The in-room controllers the meeting service owns and hands to the host.
#include "services/rovoriv_service.h"

namespace ovroom {

void RovorivService::createControllers() {
  livingController_ = std::make_unique<OVRoomLivingController>();
  userController_ = std::make_unique<OVRoomUserController>();
  screenShareController_ = std::make_unique<OVScreenShareController>();
  whiteboardController_ = std::make_unique<OVRoomWhiteboardController>();
  recordController_ = std::make_unique<OVInRoomRecordController>();
}

IOVRoomUserController* RovorivService::getUserController() { return userController_.get(); }

IOVScreenShareController* RovorivService::getScreenShareController() {
  return screenShareController_.get();
}

IOVRoomLivingController* RovorivService::getLivingController() { return livingController_.get(); }

IOVRoomWhiteboardController* RovorivService::getWhiteboardController() {
  return whiteboardController_.get();
}

IOVInRoomRecordController* RovorivService::getRecordController() { return recordController_.get(); }

int RovorivService::captureState() const { return screenShareController_->captureState(); }

}  // namespace ovroom
