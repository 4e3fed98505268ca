// The meeting's live stream: the host's start, update and stop commands, and the live state read
// from the meeting record, which the server's live-status command keeps current.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "iov_room_living_controller.h"
#include "kit/kit_lock.h"

namespace ovroom {

class RovorivService;

class OVRoomLivingController : public IOVRoomLivingController {
 public:
  bool isLiving() override;
  int getLiveInfo(OVRoomLiveInfo& info) override;
  int startLive(const OVRoomLiveInfo& info, const OVLiveCompletion& completion) override;
  int updateLive(const OVRoomLiveInfo& info, const OVLiveCompletion& completion) override;
  int stopLive(const OVLiveCompletion& completion) override;

 private:
  // Keeps `info` as the last request and gives the uids of its live accounts that are members.
  std::vector<uint64_t> rememberRequest(const OVRoomLiveInfo& info, RovorivService& service);

  KitMutex mutex_;
  OVRoomLiveInfo liveInfo_;  // the host's last start or update
};

}  // namespace ovroom
