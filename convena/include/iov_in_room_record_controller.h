// Whether the current meeting records its attendees.
#pragma once

namespace ovroom {

class IOVInRoomRecordController {
 public:
  virtual ~IOVInRoomRecordController() {}

  // The meeting record's attendee-recording flag; false without a meeting.
  virtual bool isRecording() = 0;
};

}  // namespace ovroom
