/*
 * Reads the attendee recording switch from the current meeting record's room settings. Each
 * missing step, from the in-room service to the record, is logged and answers false, so a false
 * alone does not tell "recording off" from "no meeting".
 */
#include "controllers/ov_in_room_record_controller.h"

#include <memory>

#include "kit/kit_lifetime.h"
#include "kit/kit_services.h"
#include "kit_log.h"
#include "services/rovoriv_service.h"

namespace ovroom {

namespace {

void LogError(const char* text) { KIT_LOG(ALOG_LEVEL_ERROR) << text << ALOGEnd(); }

}  // namespace

bool OVInRoomRecordController::isRecording() {
  const KitEntry entry;
  if (!KitInRoomService()) {
    LogError("inRoomService is null.");
    return false;
  }
  std::shared_ptr<RovorivService> service = KitMeetingService();
  if (!service) {
    LogError("roomService is null.");
    return false;
  }
  std::shared_ptr<RovorivInfo> record = service->currentRecord();
  if (!record) {
    LogError("RovorivInfo is null.");
    return false;
  }
  return record->getRoomSettings().attendeeRecordOn;
}

}  // namespace ovroom
