// The in-room controllers the meeting service owns and hands to the host, and the audio, video
// and beauty controllers it hands out, which are the pre-room service's own objects.
#include "controllers/ov_room_audio_controller.h"
#include "controllers/ov_room_beauty_controller.h"
#include "controllers/ov_room_video_controller.h"
#include "kit/kit_lifetime.h"
#include "kit/kit_services.h"
#include "services/pre_room_service.h"
#include "services/rovoriv_service.h"

namespace ovroom {

// Builds the five controllers the service itself owns. The getters below hand out plain pointers
// to these objects, so a getter called before this returns null, and running it a second time
// would destroy objects that the host may still point at.
void RovorivService::createControllers() {
  livingController_ = std::make_unique<OVRoomLivingController>();
  userController_ = std::make_unique<OVRoomUserController>();
  screenShareController_ = std::make_unique<OVScreenShareController>();
  whiteboardController_ = std::make_unique<OVRoomWhiteboardController>();
  recordController_ = std::make_unique<OVInRoomRecordController>();
}

IOVRoomUserController* RovorivService::getUserController() {
  const KitEntry entry;
  return userController_.get();
}

IOVScreenShareController* RovorivService::getScreenShareController() {
  const KitEntry entry;
  return screenShareController_.get();
}

IOVRoomLivingController* RovorivService::getLivingController() {
  const KitEntry entry;
  return livingController_.get();
}

IOVRoomWhiteboardController* RovorivService::getWhiteboardController() {
  const KitEntry entry;
  return whiteboardController_.get();
}

IOVInRoomRecordController* RovorivService::getRecordController() {
  const KitEntry entry;
  return recordController_.get();
}

// Reads the controller without a null check, so createControllers() must have run first.
int RovorivService::captureState() const { return screenShareController_->captureState(); }

// The audio, video and beauty getters look the pre-room service up on each call and return null
// while there is none. The shared pointer holds the service only until the return; the plain
// pointer handed out does not keep it alive.
IOVInRoomAudioController* RovorivService::getAudioController() {
  const KitEntry entry;
  std::shared_ptr<OVPreRoomService> pre_room = KitPreRoomService();
  return pre_room ? pre_room->audioController() : nullptr;
}

IOVInRoomVideoController* RovorivService::getVideoController() {
  const KitEntry entry;
  std::shared_ptr<OVPreRoomService> pre_room = KitPreRoomService();
  return pre_room ? pre_room->videoController() : nullptr;
}

IOVInRoomBeautyController* RovorivService::getBeautyController() {
  const KitEntry entry;
  std::shared_ptr<OVPreRoomService> pre_room = KitPreRoomService();
  return pre_room ? pre_room->beautyController() : nullptr;
}

// Reaches setFaceBeautyEnable(false) only when face beauty is on now; with no pre-room service, no
// existing controller or beauty already off, nothing is changed.
void RovorivService::switchBeautyFilterOff() {
  std::shared_ptr<OVPreRoomService> pre_room = KitPreRoomService();
  OVRoomBeautyController* beauty = pre_room ? pre_room->existingBeautyController() : nullptr;
  if (beauty && beauty->isFaceBeautyEnabled()) beauty->setFaceBeautyEnable(false);
}

}  // namespace ovroom
