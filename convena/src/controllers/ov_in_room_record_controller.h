// Whether the current meeting has attendee recording on; read from the meeting record at every
// call.
#pragma once

#include "iov_in_room_record_controller.h"

namespace ovroom {

class OVInRoomRecordController : public IOVInRoomRecordController {
 public:
  bool isRecording() override;
};

}  // namespace ovroom
