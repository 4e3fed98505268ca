// The live stream of the current meeting: the host starts, changes and stops it; everybody reads
// it from the meeting record, which the server's live-status command keeps current.
#pragma once

#include <functional>
#include <string>

#include "ov_room_records.h"

namespace ovroom {

// (true, -1, "") when the server accepted; (false, code, message) otherwise. May be empty.
using OVLiveCompletion = std::function<void(bool success, int code, const std::string& message)>;

class IOVRoomLivingController {
 public:
  virtual ~IOVRoomLivingController() {}

  // The meeting record's live information is enabled.
  virtual bool isLiving() = 0;
  // 0, or -1 without a meeting record.
  virtual int getLiveInfo(OVRoomLiveInfo& info) = 0;
  // 0 sent, -1 without a meeting. The live account ids that are not members are left out.
  virtual int startLive(const OVRoomLiveInfo& info, const OVLiveCompletion& completion) = 0;
  virtual int updateLive(const OVRoomLiveInfo& info, const OVLiveCompletion& completion) = 0;
  virtual int stopLive(const OVLiveCompletion& completion) = 0;
};

}  // namespace ovroom
