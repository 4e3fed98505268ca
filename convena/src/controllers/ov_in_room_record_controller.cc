#include "controllers/ov_in_room_record_controller.h"

#include <memory>

#include "alog/alog_stream.h"
#include "services/ov_convena.h"
#include "services/rovoriv_service.h"

namespace ovroom {

namespace {

constexpr char kLogModule[] = "convena";
constexpr char kLogFile[] = "src/controllers/ov_in_room_record_controller";

void LogError(const char* text) {
  ALogStream().Init(kLogModule, kLogFile, __LINE__, nullptr, ALOG_LEVEL_ERROR) << text << ALOGEnd();
}

}  // namespace

bool OVInRoomRecordController::isRecording() {
  std::shared_ptr<OVConvena> kit = OVConvena::Current();
  if (!kit || !kit->getInRoomService()) {
    LogError("inRoomService is null.");
    return false;
  }
  std::shared_ptr<RovorivService> service = kit->rovorivService();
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
